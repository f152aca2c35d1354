#include "tools/acqhost/log/log_output.h"

#include <array>
#include <cstdio>

#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;

}  // namespace

std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string LogCsvRow(const LoggedReading& reading) {
    return CsvRow(reading.timestamp, reading.elapsed, FormatGrams(reading.grams), reading.no_reply);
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
                         const LoggedReading* last, std::string_view unit) {
    std::string line = ElapsedClock(now) + "  " + Counted(tally.readings, "reading", "readings") +
                       ", " + std::to_string(tally.no_reply) + " no reply";
    if (last == nullptr) {
        return line;
    }
    line += "  " + FormatGrams(last->grams) + " " + std::string(unit);
    if (last->no_reply) {
        line += ": no reply or a short one";
    }
    return line;
}

std::string PlainLogLine(const LoggedReading& reading, std::string_view unit) {
    return ElapsedSeconds(reading.elapsed) + " s  " +
           ReadingLine(FormatGrams(reading.grams), unit, reading.no_reply);
}

std::string LogSummary(const LogTally& tally, std::chrono::milliseconds span) {
    return "logged " + Counted(tally.readings, "reading", "readings") + " in " + SpanClock(span) +
           ", " + std::to_string(tally.no_reply) + " with no reply (" + FormatGrams(kNoReplyGrams) +
           " g)";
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
