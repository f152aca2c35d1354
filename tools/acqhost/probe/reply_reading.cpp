#include "tools/acqhost/probe/reply_reading.h"

#include <algorithm>
#include <optional>
#include <span>

#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "balance/transaction_trace.h"
#include "balance/weighing.h"

namespace pesecom::acqhost {

namespace {

// The fewest printable characters that make a line of text rather than noise.
constexpr std::size_t kShortestLine = 3;

bool IsPrintable(char c) {
    return c >= ' ' && c <= '~';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsUnitCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%';
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The line without its line end, when it is a line of text.
std::optional<std::string_view> LineText(std::string_view received) {
    if (!received.ends_with('\n')) {
        return std::nullopt;
    }
    received.remove_suffix(1);
    if (received.ends_with('\r')) {
        received.remove_suffix(1);
    }
    if (received.size() < kShortestLine ||
        !std::all_of(received.begin(), received.end(), IsPrintable)) {
        return std::nullopt;
    }
    return received;
}

// A balance's mass as long output formats print it: a label, then the sign, spaces, the
// number, a space and the unit. The label and the unit, when the text reads so.
void ReadLabelAndUnit(std::string_view text, ReplyReading& reply) {
    std::size_t start = 0;
    while (start < text.size() && !IsDigit(text[start])) {
        ++start;
    }
    std::size_t sign = start;
    while (sign > 0 && text[sign - 1] == ' ') {
        --sign;
    }
    if (start == text.size() || sign == 0 || (text[sign - 1] != '+' && text[sign - 1] != '-')) {
        return;
    }
    reply.label = std::string(Trimmed(text.substr(0, sign - 1)));
    std::size_t end = start;
    while (end < text.size() && (IsDigit(text[end]) || text[end] == '.')) {
        ++end;
    }
    const std::string_view rest = text.substr(end);
    const std::string_view unit = Trimmed(rest);
    if (rest.starts_with(' ') && std::all_of(unit.begin(), unit.end(), IsUnitCharacter)) {
        reply.unit = std::string(unit);
    }
}

}  // namespace

ReplyReading ReadReply(std::string_view received) {
    ReplyReading reading;
    reading.received = std::string(received);
    // As the library collects a reply: its NULs dropped, at most its capacity kept.
    ReplyText collected;
    for (const char c : received) {
        if (c != '\0') {
            collected.Append(c);
        }
    }
    reading.length = collected.Length();
    // The text as the library sees it, before its decoding filters it.
    const std::string without_nuls(collected.View());
    reading.value =
        reading.length < kShortestDecodedReply ? kShortReplyMass : DecodeReply(collected);
    reading.reply = ClassifyReply(received, reading.length, reading.value, EscapeBytes(received));
    if (const std::optional<std::string_view> text = LineText(without_nuls)) {
        reading.clean = true;
        reading.text = std::string(Trimmed(*text));
        ReadLabelAndUnit(*text, reading);
    }
    return reading;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string escaped(bytes.size() * 4, '\0');
    escaped.resize(EscapeTraceBytes(bytes, std::span<char>(escaped)));
    return escaped;
}

std::string DescribeStatus(const ReplyReading& reading) {
    const std::string status(StatusName(reading.reply.status));
    switch (reading.reply.cause) {
        case ReplyCause::Mass:
            return status + ", a mass in grams";
        case ReplyCause::Nothing:
            return status + ", nothing came";
        case ReplyCause::Short:
            return status + ", fewer than the " + std::to_string(kShortestDecodedReply) +
                   " characters it decodes";
        case ReplyCause::OtherUnit:
            return status + ", a mass in " + reading.reply.unit;
        default:
            return status + ", not the balance's mass";
    }
}

}  // namespace pesecom::acqhost
