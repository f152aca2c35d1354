/*
 * Turns what the probe gathered into sentences on what is wrong and what to change. Judge weighs
 * the evidence in a fixed order: lines that came unasked at the library's settings, then a clean
 * reply there, then another setting that brought text, then silence. The first that applies
 * decides, and the later ones are not looked at. Where there is a line of text, JudgeText adds
 * what its contents show. The helpers append to one shared vector, so the order of calls is the
 * order of the sentences.
 */
#include "tools/acqhost/probe/verdict.h"

#include <algorithm>

#include "tools/acqhost/probe/line_settings.h"

namespace pesecom::acqhost {

namespace {

constexpr int kMillisecondsPerTenth = 100;

std::string SetInterface() {
    return "set its interface to " + DescribeLine(LibraryLine());
}

// What a line of text says is wrong with the balance's output, beside its line settings:
// what read and log would say of it, but for what the probe tells more precisely.
void JudgeText(const ReplyReading& reading, std::vector<std::string>& findings) {
    // Garbled bytes tell nothing about the output format, so they add no sentence. Judge can
    // therefore pass the library's reply in place of a missing heard line without checking it
    // first.
    if (!reading.clean) {
        return;
    }
    const std::string characters = std::to_string(reading.length) + " characters";
    // Length is judged before the label, and both before the general explanation. Each returns, so
    // a reply in the wrong format gets no second sentence from ReplyExplanation.
    if (reading.length < kShortestDecodedReply) {
        findings.push_back("the reply is " + characters + ", fewer than the " +
                           std::to_string(kShortestDecodedReply) +
                           " the library reads: set the output format to 16 characters");
        return;
    }
    if (!reading.label.empty()) {
        findings.push_back("the reply is " + characters +
                           " with a label before the number: set the output format to 16 "
                           "characters");
        if (!reading.unit.empty() && reading.unit != "g") {
            findings.push_back("the balance replies in " + reading.unit + ": set its unit to g");
        }
        return;
    }
    if (const std::optional<std::string> explained = ReplyExplanation(reading.reply)) {
        // Without the status that read and log put first.
        const std::size_t status_end = StatusName(reading.reply.status).size() + 2;
        // The clamp keeps an explanation shorter than its status prefix from making substr throw;
        // it then yields an empty string.
        findings.push_back(explained->substr(std::min(status_end, explained->size())));
    }
}

std::string PrintsByItself(const std::optional<std::chrono::milliseconds>& period) {
    const std::string every = period ? " every " + Seconds(*period) + " s" : "";
    return "the balance prints by itself" + every + ": set its printing to on command";
}

void JudgeSilence(const Findings& findings, std::vector<std::string>& said) {
    // The counts in Findings cover the other settings only, so the library's own is added here and
    // to the total below: 5 others tried, 2 of them with bytes, and bytes at the library's give "3
    // of the 6".
    const std::size_t with_bytes =
        findings.with_bytes + (findings.at_library.received.empty() ? 0 : 1);
    if (with_bytes == 0 && findings.heard.bytes == 0) {
        said.push_back(
            "nothing came back at any setting: check that the balance is on, the cable (a "
            "null-modem cable may be needed), and the port");
        return;
    }
    const std::string tried = std::to_string(findings.tried + 1);
    said.push_back((findings.overheard ? "bytes came unasked at " + std::to_string(with_bytes) +
                                             " of the " + tried + " speeds listened at"
                                       : "bytes came back at " + std::to_string(with_bytes) +
                                             " of the " + tried + " settings tried") +
                   ", but never a line of text: check the cable, and " + SetInterface());
}

}  // namespace

Verdict Judge(const Findings& findings) {
    Verdict verdict;
    std::vector<std::string>& said = verdict.findings;
    const Heard& heard = findings.heard;
    const ReplyReading& at_library = findings.at_library;
    if (heard.clean_lines > 0) {
        said.push_back(PrintsByItself(heard.period));
        JudgeText(heard.line ? *heard.line : at_library, said);
        return verdict;
    }
    if (at_library.clean) {
        JudgeText(at_library, said);
        // Must be worked out before the success sentence goes in, because an empty list is part of
        // the test.
        verdict.works = said.empty() && at_library.reply.status == ReplyStatus::Ok;
        if (verdict.works) {
            said.push_back("the line works at the library's settings: it reads " +
                           MassText(at_library.value, at_library.reply.decimals) + " g");
        }
        return verdict;
    }
    if (findings.found) {
        const Found& found = *findings.found;
        if (found.unasked) {
            said.push_back("the balance prints at " + DescribeSpeed(found.line) + ": " +
                           SetInterface());
            said.push_back(PrintsByItself(heard.period));
        } else {
            said.push_back("the balance answers at " + DescribeSpeedAndFrame(found.line) + ": " +
                           SetInterface());
        }
        JudgeText(found.reply, said);
        return verdict;
    }
    JudgeSilence(findings, said);
    return verdict;
}

std::string Seconds(std::chrono::milliseconds period) {
    // Adding half a tenth rounds to the nearest one: 1049 ms gives 10 tenths, "1.0", and 1050 ms
    // gives 11, "1.1".
    const int64_t tenths = (period.count() + kMillisecondsPerTenth / 2) / kMillisecondsPerTenth;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace pesecom::acqhost
