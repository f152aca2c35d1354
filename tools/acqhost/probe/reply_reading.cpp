#include "tools/acqhost/probe/reply_reading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <system_error>

#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "balance/transaction_trace.h"
#include "balance/weighing.h"

namespace pesecom::acqhost {

namespace {

// The fewest printable characters that make a line of text rather than noise.
constexpr std::size_t kShortestLine = 3;
// Fixed notation of a double with as many decimals as a reply can hold.
constexpr std::size_t kLongestFixed = 309 + 1 + ReplyText::kCapacity;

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

// The double in fixed notation with `decimals` digits after the point: "116.60".
std::string Fixed(double value, int decimals) {
    std::array<char, kLongestFixed> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

// The text read as a balance prints a mass: perhaps a label, the sign, spaces, the
// number, a space and the unit.
void ReadText(std::string_view text, ReplyReading& reply) {
    reply.text = std::string(Trimmed(text));
    std::size_t start = 0;
    while (start < text.size() &&
           !(IsDigit(text[start]) ||
             (text[start] == '.' && start + 1 < text.size() && IsDigit(text[start + 1])))) {
        ++start;
    }
    if (start == text.size()) {
        return;
    }
    std::size_t sign = start;
    while (sign > 0 && text[sign - 1] == ' ') {
        --sign;
    }
    const bool signed_number = sign > 0 && (text[sign - 1] == '+' || text[sign - 1] == '-');
    const bool negative = signed_number && text[sign - 1] == '-';
    sign = signed_number ? sign - 1 : start;
    // A mass has its sign in front; words before a number without one are a message
    // ("Err 02"), words before a sign a long format's label.
    const std::string_view before = Trimmed(text.substr(0, sign));
    if (!signed_number && !before.empty()) {
        return;
    }
    reply.has_number = true;
    reply.label = std::string(before);

    std::size_t end = start;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    const std::string_view integer = text.substr(start, end - start);
    std::string_view fraction;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction_start = ++end;
        while (end < text.size() && IsDigit(text[end])) {
            ++end;
        }
        fraction = text.substr(fraction_start, end - fraction_start);
    }
    // A unit stands apart from the number; anything else right after it (an exponent,
    // a comma and more digits) is more than the number the library reads.
    const std::string_view rest = text.substr(end);
    const std::string_view unit = Trimmed(rest);
    const bool unit_alone =
        unit.empty() ||
        (rest.starts_with(' ') && std::all_of(unit.begin(), unit.end(), IsUnitCharacter));
    if (unit_alone) {
        reply.unit = std::string(unit);
    }
    std::string written = negative ? "-" : "";
    const std::size_t significant = integer.find_first_not_of('0');
    written +=
        significant == std::string_view::npos ? "0" : std::string(integer.substr(significant));
    if (!fraction.empty()) {
        written.append(".").append(fraction);
    }
    reply.misread = !unit_alone || Fixed(reply.value, static_cast<int>(fraction.size())) != written;
}

ReplyStatus StatusOf(const ReplyReading& reply) {
    if (reply.length < kShortestDecodedReply) {
        return ReplyStatus::NoReply;
    }
    if (!reply.clean || !reply.has_number || !reply.label.empty() || reply.misread) {
        return ReplyStatus::NotAMass;
    }
    if (!reply.unit.empty() && reply.unit != "g") {
        return ReplyStatus::NotGrams;
    }
    return ReplyStatus::Ok;
}

}  // namespace

ReplyReading ReadReply(std::string_view received) {
    ReplyReading reply;
    reply.received = std::string(received);
    // As the library collects a reply: its NULs dropped, at most its capacity kept.
    ReplyText collected;
    for (const char c : received) {
        if (c != '\0') {
            collected.Append(c);
        }
    }
    reply.length = collected.Length();
    // The text as the library sees it, before its decoding filters it.
    const std::string without_nuls(collected.View());
    reply.value = reply.length < kShortestDecodedReply ? kShortReplyMass : DecodeReply(collected);
    if (const std::optional<std::string_view> text = LineText(without_nuls)) {
        reply.clean = true;
        ReadText(*text, reply);
    }
    reply.status = StatusOf(reply);
    return reply;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string escaped(bytes.size() * 4, '\0');
    escaped.resize(EscapeTraceBytes(bytes, std::span<char>(escaped)));
    return escaped;
}

std::string DescribeStatus(const ReplyReading& reply) {
    switch (reply.status) {
        case ReplyStatus::Ok:
            return "a mass in grams";
        case ReplyStatus::NoReply:
            return reply.received.empty() ? "no reply" : "short";
        case ReplyStatus::NotAMass:
            return "not a mass";
        case ReplyStatus::NotGrams:
            return "not grams: " + reply.unit;
    }
    return "unknown";
}

}  // namespace pesecom::acqhost
