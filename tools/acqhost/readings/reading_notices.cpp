#include "tools/acqhost/readings/reading_notices.h"

#include <optional>

namespace pesecom::acqhost {

std::vector<std::string> ReadingNotices::After(const BalanceReply& reply, bool no_reply) {
    std::vector<std::string> notices;
    const std::optional<std::string> port_cause = port_.AfterReading(no_reply);
    if (port_cause) {
        notices.push_back(*port_cause);
    }
    const bool port_explains = port_cause.has_value() || port_.AtStart().likely_error != 0;
    if (reply.cause == ReplyCause::Nothing && port_explains) {
        return notices;
    }
    if (std::optional<std::string> explanation = ReplyExplanation(reply);
        explanation && told_.insert(*explanation).second) {
        notices.push_back(std::move(*explanation));
    }
    // Whatever the reply was, the probe finds out what is wrong with the line; without a
    // trace, nothing has named the balance's likely causes yet.
    if (no_reply && !port_explains) {
        if (std::optional<std::string> silence =
                port_.AfterSilence(reply.status == ReplyStatus::Unknown)) {
            notices.push_back(std::move(*silence));
        }
    }
    return notices;
}

}  // namespace pesecom::acqhost
