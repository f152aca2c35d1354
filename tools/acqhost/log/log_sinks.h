// Where a log's readings go besides the view: a CSV file row by row, a plot drawn at
// the end, an MQTT broker message by message. Each output takes every reading as it
// comes, completes itself once the log has ended, and names itself in the summary; one
// that delivers over a network also shows how it stands on the view, and says what
// happens to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

// Asked by an output that waits to complete: true once a stop signal asks acqhost to end
// without waiting any longer.
using StopAsked = std::function<bool()>;

class LogSink {
  public:
    virtual ~LogSink() = default;

    // Takes one reading; a failure stops the log.
    virtual Outcome<> Take(const LoggedReading& reading) = 0;

    // Completes the output once the log has ended. An output that waits for a peer
    // stops waiting once `stop_asked` says so.
    virtual Outcome<> Finish(const StopAsked& stop_asked) = 0;

    // Its line of the summary, such as "CSV in mass.csv".
    [[nodiscard]] virtual std::string Summary() const = 0;

    // What the view shows of it after the last mass, such as "MQTT: 41 acknowledged";
    // empty for nothing.
    [[nodiscard]] virtual std::string ViewStatus() const { return {}; }

    // What it has to tell the user since the last call, each a line of its own.
    virtual std::vector<std::string> TakeNotices() { return {}; }

    // For one whose status and notices change between readings: readable once they
    // have, until TakeChange; -1 for one whose change only a reading brings.
    [[nodiscard]] virtual int ChangeDescriptor() const { return -1; }
    virtual void TakeChange() {}

    // Once finished: whether every reading it took reached where it goes.
    [[nodiscard]] virtual bool AllDelivered() const { return true; }
};
}  // namespace pesecom::acqhost
