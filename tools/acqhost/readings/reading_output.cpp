/*
 * Turns a reading into the text shown to people and into CSV rows. The reply's status decides
 * nearly everything: whether there is a mass, how many decimals it gets and which words go with
 * it. The status Unknown leaves the reply undescribed, and the no-reply flag then takes over. A
 * caller gets that flag from IsNoReply and the number from GramsText or FormatGrams, then hands
 * both to ReadingLine or CsvRow. The functions keep no state between calls.
 */
#include "tools/acqhost/readings/reading_output.h"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace pesecom::acqhost {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;

}  // namespace

std::string FormatGrams(double grams) {
    // Fixed notation spells out every digit: up to 327 characters, for the smallest
    // negative subnormal.
    std::array<char, 400> buffer{};
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double, and it ignores the locale, so the point never becomes a comma.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), grams,
                                            std::chars_format::fixed);
    std::string text(buffer.data(), error == std::errc{} ? end : buffer.data());
    // Finds whole numbers, which come without a point: "777" becomes "777.0" and "-0" becomes
    // "-0.0", while "123.45", "inf" and "nan" hold other characters and stay as they are.
    const bool digits_only = text.find_first_not_of("-0123456789") == std::string::npos;
    if (!text.empty() && digits_only) {
        text += ".0";
    }
    return text;
}

bool IsNoReply(double value, const BalanceReply& reply, double no_reply_value) {
    // The value counts only when the status is Unknown. With a known status, a real mass that
    // equals the no-reply value is still a mass. The comparison is exact, so the caller must pass
    // that value in the same unit as the reading.
    return reply.status == ReplyStatus::NoReply ||
           (reply.status == ReplyStatus::Unknown && value == no_reply_value);
}

bool HasMass(const BalanceReply& reply, bool no_reply) {
    return reply.status == ReplyStatus::Ok || (reply.status == ReplyStatus::Unknown && !no_reply);
}

std::string GramsText(double grams, const BalanceReply& reply) {
    return reply.status == ReplyStatus::Ok ? MassText(grams, reply.decimals) : FormatGrams(grams);
}

std::string StatusWords(const BalanceReply& reply, bool no_reply) {
    const std::string name(StatusName(reply.status));
    switch (reply.status) {
        case ReplyStatus::Ok:
            return {};
        case ReplyStatus::NoReply:
            return name + ": no reply or a short one";
        case ReplyStatus::NotAMass:
            return name + ": the reply is no mass";
        case ReplyStatus::NotGrams:
            return name + ": the reply is in " + reply.unit;
        case ReplyStatus::Unknown:
            break;
    }
    // Only Unknown gets here. It has no status name to put first, so the words stand alone, or are
    // empty when the value may be a mass.
    return no_reply ? "no reply or a short one" : "";
}

std::string ReadingLine(std::string_view number, std::string_view unit, const BalanceReply& reply,
                        bool no_reply) {
    std::string status = StatusWords(reply, no_reply);
    // For the three statuses that are no mass, the number is dropped and the words are the whole
    // line.
    if (reply.status != ReplyStatus::Ok && reply.status != ReplyStatus::Unknown) {
        return status;
    }
    std::string line = std::string(number) + " " + std::string(unit);
    if (!status.empty()) {
        line += ": " + status;
    }
    return line;
}

std::string RawReply(const BalanceReply& reply) {
    if (reply.status == ReplyStatus::Unknown) {
        return {};
    }
    return "reply \"" + reply.text + "\"";
}

std::string CsvHeader(bool decigrams, CsvForm form) {
    std::string header =
        decigrams ? "timestamp,elapsed_s,decigrams,no_reply" : "timestamp,elapsed_s,grams,no_reply";
    if (form == CsvForm::WithReplies) {
        header += ",reply,status";
    }
    return header;
}

std::string CsvRow(std::string_view timestamp, std::chrono::milliseconds elapsed,
                   std::string_view number, bool no_reply, const BalanceReply& reply,
                   CsvForm form) {
    std::string row(timestamp);
    row.append(",").append(ElapsedSeconds(elapsed)).append(",");
    // Without a mass the field stays empty but its commas remain, so the later columns keep their
    // places: "...,65.012,,1".
    if (HasMass(reply, no_reply)) {
        row.append(number);
    }
    row.append(no_reply ? ",1" : ",0");
    if (form == CsvForm::WithReplies) {
        row.append(",").append(CsvField(reply.text)).append(",").append(StatusName(reply.status));
    }
    return row;
}

std::string CsvField(std::string_view text) {
    // The characters that force quoting; CR and LF count too, since either could end the row
    // early.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        // A quote inside the field is doubled, so a"b is written as "a""b".
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

std::string ElapsedSeconds(std::chrono::milliseconds elapsed) {
    const int64_t total = elapsed.count();
    std::array<char, 32> buffer{};
    // The remainder is padded to three digits, so 65007 ms gives "65.007" and not "65.7".
    const int length = std::snprintf(buffer.data(), buffer.size(), "%lld.%03lld",
                                     static_cast<long long>(total / kMillisecondsPerSecond),
                                     static_cast<long long>(total % kMillisecondsPerSecond));
    return std::string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string FormatTimestamp(const std::tm& local, int milliseconds, long utc_offset_seconds) {
    // The sign is taken before the offset is made positive, so it survives when the hours are
    // zero: -1800 s gives "-00:30", and 19800 s gives "+05:30".
    const char sign = utc_offset_seconds < 0 ? '-' : '+';
    const long offset = std::labs(utc_offset_seconds);
    std::array<char, 64> buffer{};
    const int length = std::snprintf(
        buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, milliseconds, sign, offset / kSecondsPerHour,
        (offset % kSecondsPerHour) / kSecondsPerMinute);
    return std::string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string LocalTimestamp(std::chrono::system_clock::time_point when) {
    const auto since_epoch = when.time_since_epoch();
    // Floor, unlike a cast, rounds down before the epoch too, which keeps the milliseconds within
    // 0 to 999: -1 ms becomes second -1 and 999 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
    const time_t whole_seconds = static_cast<time_t>(seconds.count());
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one between threads. It also sets
    // tm_gmtoff, the offset in force at that moment, daylight saving included.
    localtime_r(&whole_seconds, &local);
    return FormatTimestamp(local, static_cast<int>(milliseconds.count()), local.tm_gmtoff);
}

}  // namespace pesecom::acqhost
