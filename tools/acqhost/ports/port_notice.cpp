#include "tools/acqhost/ports/port_notice.h"

#include <cerrno>
#include <cstddef>

#include "platform/comm.h"
#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "com" in any case, one or more digits, then ':'; returns the length of the match.
std::size_t PortNameLengthAt(std::string_view text) {
    constexpr std::string_view kPrefix = "COM";
    if (text.size() < kPrefix.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (Upper(text[i]) != kPrefix[i]) {
            return 0;
        }
    }
    std::size_t end = kPrefix.size();
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    const bool has_digits = end > kPrefix.size();
    return (has_digits && end < text.size() && text[end] == ':') ? end : 0;
}

}  // namespace

std::optional<std::string> PortNameInTitle(std::string_view title) {
    // The port ends the title, so the last mention is the one meant.
    for (std::size_t start = title.size(); start-- > 0;) {
        const std::size_t length = PortNameLengthAt(title.substr(start));
        if (length > 0) {
            std::string name(title.substr(start, length));
            for (char& c : name) {
                c = Upper(c);
            }
            return name;
        }
    }
    return std::nullopt;
}

std::string DeviceProblem(const CommDiagnosis& diagnosis) {
    switch (diagnosis.system_error) {
        case ELOOP:
            return "the configured path has too many levels of symbolic links (a link that "
                   "leads back to itself?)";
        case ENAMETOOLONG:
            return "the configured path is too long";
        default:
            break;
    }
    if (diagnosis.likely_error == kCommBusy && diagnosis.holder && diagnosis.holder->pid > 0) {
        const LockHolder& holder = *diagnosis.holder;
        const std::string program =
            holder.program.empty() ? std::string("a program") : EscapedText(holder.program);
        return std::string(DescribeCommError(kCommBusy)) + ": " + program + " (pid " +
               std::to_string(holder.pid) + ")";
    }
    return std::string(DescribeCommError(diagnosis.likely_error));
}

std::optional<std::string> PortNotice(std::string_view port, const CommDiagnosis& diagnosis,
                                      std::string_view no_reply_reading) {
    const std::string readings = "; readings will answer " + std::string(no_reply_reading);
    const std::string name(port);
    switch (diagnosis.likely_error) {
        case 0:
            return std::nullopt;
        case kCommNotMapped:
            return name + " is not mapped: set " + diagnosis.variable +
                   " to the serial device's path, e.g. " + diagnosis.variable + "=/dev/ttyUSB0" +
                   readings;
        case kCommBadName:
            return name + " is not a port acqhost can check (it knows COM1 and COM2)";
        default:
            return name + " cannot be used: " + diagnosis.variable + "=" +
                   EscapedText(diagnosis.device_path) + ": " + DeviceProblem(diagnosis) + readings;
    }
}

std::string SilenceNotice(std::string_view port, const CommDiagnosis& diagnosis,
                          std::string_view probe) {
    return std::string(port) + "'s device " + diagnosis.variable + "=" +
           EscapedText(diagnosis.device_path) +
           " looks fine, but the balance has not answered: it may be off, its cable loose or "
           "a straight one where a null-modem cable is needed, or its interface set to other "
           "than 1200 baud 7O1; '" +
           std::string(probe) + "' tries the line and says what to change";
}

}  // namespace pesecom::acqhost
