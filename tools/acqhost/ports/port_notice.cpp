/*
 * Finds a port's name in a library title and turns a port's diagnosis into sentences for the user.
 * PortNotice picks the wording by ProblemOf; its general case puts the variable and path before
 * the text of DeviceProblem, which calls on ProcessesText to name a lock's holder. SilenceNotice
 * is for a port whose device looks fine although no reply comes. The functions share no state and
 * print nothing; they return text that the caller places.
 */
#include "tools/acqhost/ports/port_notice.h"

#include <cerrno>
#include <cstddef>

#include "builds/port_set.h"
#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

// Works on ASCII letters alone, whatever the locale, so accented bytes in a title pass unchanged.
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
    // For "Com12:" end moves from 3 to 5, where the ':' stands, and 5 is returned, the colon not
    // counted. "COM:" has no digits and "COM1" no colon, so both give 0.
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
        // The match must begin at start but may run on to the title's end: in "Com1: Com2:" start
        // 6 matches first, which gives COM2.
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

std::string ProcessesText(const std::vector<LockHolder>& processes) {
    std::string text;
    for (const LockHolder& process : processes) {
        if (!text.empty()) {
            text += ", ";
        }
        text += process.program.empty() ? std::string("a program") : EscapedText(process.program);
        text += " (pid " + std::to_string(process.pid) + ")";
    }
    return text;
}

std::string DeviceProblem(const CommDiagnosis& diagnosis) {
    // These two errno values are tested first, because they describe the path itself, whatever
    // likely_error holds.
    switch (diagnosis.system_error) {
        case ELOOP:
            return "the configured path has too many levels of symbolic links (a link that "
                   "leads back to itself?)";
        case ENAMETOOLONG:
            return "the configured path is too long";
        default:
            break;
    }
    // Without a positive pid there is no process to name, so the plain description below is used.
    if (ProblemOf(diagnosis) == PortProblem::Busy && diagnosis.holder &&
        diagnosis.holder->pid > 0) {
        return DescribeCommError(diagnosis.likely_error) + ": " +
               ProcessesText({*diagnosis.holder});
    }
    return DescribeCommError(diagnosis.likely_error);
}

std::optional<std::string> PortNotice(std::string_view port, const CommDiagnosis& diagnosis,
                                      std::string_view no_reply_reading) {
    const std::string readings = "; readings will answer " + std::string(no_reply_reading);
    const std::string name(port);
    switch (ProblemOf(diagnosis)) {
        case PortProblem::None:
            return std::nullopt;
        case PortProblem::NotMapped:
            return name + " is not mapped: set " + diagnosis.variable +
                   " to the serial device's path, e.g. " + diagnosis.variable + "=/dev/ttyUSB0" +
                   readings;
        case PortProblem::UnknownPort:
            return name + " is not a port acqhost can check (it knows " +
                   PortList(&PortRow::name, " and ") + ")";
        default:
            // Every problem without a case of its own lands here, so DeviceProblem must have words
            // for it.
            return name + " cannot be used: " + diagnosis.variable + "=" +
                   EscapedText(diagnosis.device_path) + ": " + DeviceProblem(diagnosis) + readings;
    }
}

std::string SilenceNotice(std::string_view port, const CommDiagnosis& diagnosis,
                          std::string_view probe, bool with_causes) {
    // The colon belongs to the optional part, so the sentence still reads well without the causes.
    const std::string causes =
        with_causes ? ": the balance may be off, its cable loose or a straight one where a "
                      "null-modem cable is needed, or its interface set to other than 1200 "
                      "baud 7O1"
                    : "";
    return std::string(port) + "'s device " + diagnosis.variable + "=" +
           EscapedText(diagnosis.device_path) + " looks fine, but no reading has had a reply" +
           causes + "; '" + std::string(probe) + "' tries the line and says what to change";
}

}  // namespace pesecom::acqhost
