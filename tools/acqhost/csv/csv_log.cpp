#include "tools/acqhost/csv/csv_log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kFields = 4;
// The file is read this much at a time; no row of a log comes near the longest.
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kLongestRow = 1024;
constexpr double kDecigramsPerGram = 10.0;

// The digits of `text` from `at` for `count` characters, as a number.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool CharactersAre(std::string_view text, std::initializer_list<std::pair<std::size_t, char>> at) {
    for (const auto& [place, character] : at) {
        if (place >= text.size() || text[place] != character) {
            return false;
        }
    }
    return true;
}

// "65.012": whole seconds, a point, three decimals.
std::optional<milliseconds> ParseElapsed(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || text.size() - point != 4) {
        return std::nullopt;
    }
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + point, seconds);
    const std::optional<int> thousandths = Digits(text, point + 1, 3);
    if (error != std::errc{} || end != text.data() + point || seconds < 0 || !thousandths) {
        return std::nullopt;
    }
    return milliseconds(seconds * 1000 + *thousandths);
}

std::optional<double> ParseNumber(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<LoggedReading> ParseRow(std::string_view row) {
    std::array<std::string_view, kFields> fields{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
        const std::size_t comma = row.find(',', start);
        const bool last = i + 1 == kFields;
        // Too few fields, or too many.
        if (last != (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        fields.at(i) = row.substr(start, last ? std::string_view::npos : comma - start);
        start = comma + 1;
    }
    const std::optional<milliseconds> elapsed = ParseElapsed(fields[1]);
    if (!ParseTimestamp(fields[0]) || !elapsed || (fields[3] != "0" && fields[3] != "1")) {
        return std::nullopt;
    }
    LoggedReading reading{std::string(fields[0]), *elapsed, kNoReplyGrams, fields[3] == "1"};
    // Logs written before no-reply rows were left empty hold the no-reply value there.
    if (!reading.no_reply || !fields[2].empty()) {
        const std::optional<double> number = ParseNumber(fields[2]);
        if (!number) {
            return std::nullopt;
        }
        reading.grams = reading.no_reply ? kNoReplyGrams : *number;
    }
    return reading;
}

}  // namespace

Outcome<CsvLogExtent> ReadCsvLog(int fd, const std::string& path, const std::string& doing,
                                 std::span<const CsvRun> runs, const EachCsvReading& each) {
    const auto wrong = [&doing](const std::string& what) { return Failure{doing + ": " + what}; };
    CsvLogExtent extent;
    bool header_read = false;
    std::string pending;  // the start of a row whose end is still to come
    std::array<char, kChunk> chunk{};
    while (true) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SystemFailure("cannot read the CSV file " + EscapedText(path), errno);
        }
        if (got == 0) {
            break;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, end - start);
            start = end + 1;
            extent.size += static_cast<int64_t>(line.size() + 1);
            if (!header_read) {
                header_read = true;
                extent.decigrams = line == CsvHeader(true);
                if (line != CsvHeader(false) && !extent.decigrams) {
                    return wrong("its header is " + Quoted(line) + ", not " +
                                 Quoted(CsvHeader(false)));
                }
                continue;
            }
            ++extent.rows;
            std::optional<LoggedReading> reading = ParseRow(line);
            if (!reading) {
                return wrong("row " + std::to_string(extent.rows) +
                             " is not a reading: " + Quoted(line));
            }
            if (!extent.first) {
                extent.first = *reading;
            }
            extent.last_elapsed = reading->elapsed;
            bool starts_run = false;
            while (!runs.empty() && runs.front().first_row <= extent.rows) {
                starts_run = starts_run || runs.front().first_row == extent.rows;
                runs = runs.subspan(1);
            }
            if (extent.decigrams && !reading->no_reply) {
                reading->grams /= kDecigramsPerGram;
            }
            each(*reading, starts_run && extent.rows > 1);
        }
        pending.erase(0, start);
        if (pending.size() > kLongestRow) {
            return wrong(header_read ? "row " + std::to_string(extent.rows + 1) +
                                           " is not a reading: it runs past " +
                                           std::to_string(kLongestRow) + " characters"
                                     : "its header runs past " + std::to_string(kLongestRow) +
                                           " characters");
        }
    }
    if (!header_read && pending.empty()) {
        return wrong("it is empty");
    }
    if (!pending.empty()) {
        return wrong("its last row is cut short");
    }
    return extent;
}

milliseconds ElapsedOffset(const CsvLogExtent& prior, std::string_view first_timestamp) {
    if (!prior.first) {
        return milliseconds(0);
    }
    const auto first = ParseTimestamp(prior.first->timestamp);
    const auto added = ParseTimestamp(first_timestamp);
    const milliseconds last = prior.last_elapsed;
    if (!first || !added) {
        return last;
    }
    return std::max(prior.first->elapsed + (*added - *first), last);
}

std::optional<std::chrono::sys_time<milliseconds>> ParseTimestamp(std::string_view text) {
    // 2026-12-22T15:04:05.123+01:00
    constexpr std::size_t kLength = 29;
    if (text.size() != kLength || (text[23] != '+' && text[23] != '-') ||
        !CharactersAre(
            text, {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, '.'}, {26, ':'}})) {
        return std::nullopt;
    }
    const std::optional<int> year = Digits(text, 0, 4);
    const std::optional<int> month = Digits(text, 5, 2);
    const std::optional<int> day = Digits(text, 8, 2);
    const std::optional<int> hour = Digits(text, 11, 2);
    const std::optional<int> minute = Digits(text, 14, 2);
    const std::optional<int> second = Digits(text, 17, 2);
    const std::optional<int> millisecond = Digits(text, 20, 3);
    const std::optional<int> offset_hours = Digits(text, 24, 2);
    const std::optional<int> offset_minutes = Digits(text, 27, 2);
    if (!year || !month || !day || !hour || !minute || !second || !millisecond || !offset_hours ||
        !offset_minutes || *hour > 23 || *minute > 59 || *second > 60 || *offset_minutes > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::chrono::minutes offset((*offset_hours * 60 + *offset_minutes) *
                                      (text[23] == '-' ? -1 : 1));
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second) + milliseconds(*millisecond) - offset;
}

}  // namespace pesecom::acqhost
