#include "tools/acqhost/log/log_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;
// The view's mass is right-aligned in this many characters, which hold a mass of up to
// seven digits before the point and two after it, so that the line keeps its width as
// the mass changes.
constexpr std::size_t kViewMassWidth = 10;

std::size_t StatusIndex(ReplyStatus status) {
    return static_cast<std::size_t>(status);
}

}  // namespace

void LogTally::Count(const LoggedReading& reading) {
    ++readings;
    no_reply += reading.no_reply ? 1 : 0;
    ++statuses.at(StatusIndex(reading.reply.status));
}

uint64_t LogTally::Of(ReplyStatus status) const {
    return statuses.at(StatusIndex(status));
}

std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string LogCsvRow(const LoggedReading& reading, CsvForm form) {
    return CsvRow(reading.timestamp, reading.elapsed, GramsText(reading.grams, reading.reply),
                  reading.no_reply, reading.reply, form);
}

std::string ElapsedClock(std::chrono::milliseconds elapsed) {
    const int64_t seconds = elapsed.count() / kMillisecondsPerSecond;
    std::array<char, 32> buffer{};
    const int length =
        std::snprintf(buffer.data(), buffer.size(), "%lld:%02lld:%02lld",
                      static_cast<long long>(seconds / kSecondsPerHour),
                      static_cast<long long>(seconds % kSecondsPerHour / kSecondsPerMinute),
                      static_cast<long long>(seconds % kSecondsPerMinute));
    return std::string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string SpanClock(std::chrono::milliseconds span) {
    constexpr int64_t kMillisecondsPerTenth = 100;
    constexpr int64_t kTenthsPerSecond = 10;
    const int64_t tenths = (span.count() + kMillisecondsPerTenth / 2) / kMillisecondsPerTenth;
    return ElapsedClock(
               std::chrono::milliseconds(tenths / kTenthsPerSecond * kMillisecondsPerSecond)) +
           "." + std::to_string(tenths % kTenthsPerSecond);
}

std::string LiveViewLine(std::chrono::milliseconds now, const LogTally& tally,
                         const LoggedReading* last, std::string_view unit, bool raw) {
    std::string line = ElapsedClock(now) + "  " + Counted(tally.readings, "reading", "readings") +
                       ", " + std::to_string(tally.no_reply) + " no reply";
    if (const uint64_t no_mass = tally.Of(ReplyStatus::NotAMass); no_mass > 0) {
        line += ", " + std::to_string(no_mass) + " not a mass";
    }
    if (const uint64_t other_unit = tally.Of(ReplyStatus::NotGrams); other_unit > 0) {
        line += ", " + std::to_string(other_unit) + " not in grams";
    }
    if (last == nullptr) {
        return line;
    }
    const ReplyStatus status = last->reply.status;
    if (status != ReplyStatus::Ok && status != ReplyStatus::Unknown) {
        line += "  " + StatusWords(last->reply, last->no_reply);
    } else {
        std::string mass = GramsText(last->grams, last->reply);
        mass.insert(0, kViewMassWidth - std::min(kViewMassWidth, mass.size()), ' ');
        line += "  " + mass + " " + std::string(unit);
        if (const std::string words = StatusWords(last->reply, last->no_reply); !words.empty()) {
            line += ": " + words;
        }
    }
    if (const std::string text = RawReply(last->reply); raw && !text.empty()) {
        line += "  " + text;
    }
    return line;
}

std::string PlainLogLine(const LoggedReading& reading, std::string_view unit, bool raw) {
    std::string line =
        ElapsedSeconds(reading.elapsed) + " s  " +
        ReadingLine(GramsText(reading.grams, reading.reply), unit, reading.reply, reading.no_reply);
    if (const std::string text = RawReply(reading.reply); raw && !text.empty()) {
        line += "  " + text;
    }
    return line;
}

std::string LogSummary(const LogTally& tally, std::chrono::milliseconds span, bool traced) {
    std::string summary =
        "logged " + Counted(tally.readings, "reading", "readings") + " in " + SpanClock(span);
    if (!traced) {
        return summary + ", " + std::to_string(tally.no_reply) + " with no reply (" +
               FormatGrams(kNoReplyGrams) + " g), statuses unknown";
    }
    summary += ":";
    for (const ReplyStatus status :
         {ReplyStatus::Ok, ReplyStatus::NoReply, ReplyStatus::NotAMass, ReplyStatus::NotGrams}) {
        summary += (status == ReplyStatus::Ok ? " " : ", ") + std::to_string(tally.Of(status)) +
                   " " + std::string(StatusName(status));
    }
    if (const uint64_t unknown = tally.Of(ReplyStatus::Unknown); unknown > 0) {
        summary += ", " + std::to_string(unknown) + " unknown";
    }
    return summary;
}

std::string FitToColumns(std::string_view line, std::size_t columns) {
    if (columns == 0) {
        return std::string(line);
    }
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A byte 10xxxxxx continues the character before it.
        const bool starts_character = (static_cast<unsigned char>(line[i]) & 0xC0U) != 0x80U;
        if (starts_character && ++characters > columns) {
            return std::string(line.substr(0, i));
        }
    }
    return std::string(line);
}

}  // namespace pesecom::acqhost
