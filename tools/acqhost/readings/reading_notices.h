// What read and log say on standard error after a reading: why the library's port gives
// no reply, as the port watch finds it, and, the first time a reply of each kind comes,
// what it means and what to do about it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/acqhost/ports/port_watch.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

class ReadingNotices {
  public:
    explicit ReadingNotices(PortWatch& port) : port_(port) {}

    // The lines to say after a reading with this reply, `no_reply` as the no_reply
    // column has it. A balance that sent nothing is explained only while the port looks
    // usable: otherwise the port watch has said why. While no reading has had a reply on
    // a port that looks fine, the port watch then names the probe as the next step, once.
    std::vector<std::string> After(const BalanceReply& reply, bool no_reply);

  private:
    PortWatch& port_;
    std::set<std::string> told_;
};

}  // namespace pesecom::acqhost
