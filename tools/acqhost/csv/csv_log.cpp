/*
 * Turns a log's CSV text back into readings and places added readings on its time scale.
 * ReadCsvLog gathers chunks in `pending`, cuts lines off it, matches the first with KnownHeader
 * and passes the later ones through ParseRow in the form that header names. Rows go to `each`
 * before the rest of the file is checked, so a caller may already hold readings when the outcome
 * is a failure. ElapsedOffset works from the extent ReadCsvLog returns.
 */
#include "tools/acqhost/csv/csv_log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kFieldsWithoutReplies = 4;
constexpr std::size_t kFieldsWithReplies = 6;
// The file is read this much at a time. A row's reply holds at most the received bytes
// of one trace record (4096 characters), each quote doubled: no row comes near the
// longest.
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kLongestRow = 16384;
constexpr double kDecigramsPerGram = 10.0;

// The fields of a row, as RFC 4180 writes them: a field between double quotes holds
// commas, and a doubled quote stands for one; none when a quoted field is not closed or
// is followed by anything but a comma.
std::optional<std::vector<std::string>> SplitFields(std::string_view row) {
    // The row "a""b",c gives the two fields a"b and c. An empty row gives one empty field.
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        std::string field;
        if (at < row.size() && row[at] == '"') {
            ++at;
            while (true) {
                const std::size_t quote = row.find('"', at);
                if (quote == std::string_view::npos) {
                    return std::nullopt;
                }
                field.append(row.substr(at, quote - at));
                at = quote + 1;
                // A second quote right after the first is a quote within the field: `at` moves
                // past both and the search goes on. Anything else, or the row's end, means that
                // the first one closed the field.
                if (at < row.size() && row[at] == '"') {
                    field += '"';
                    ++at;
                    continue;
                }
                break;
            }
            if (at < row.size() && row[at] != ',') {
                return std::nullopt;
            }
        } else {
            const std::size_t comma = std::min(row.find(',', at), row.size());
            field = std::string(row.substr(at, comma - at));
            if (field.find('"') != std::string::npos) {
                return std::nullopt;
            }
            at = comma;
        }
        fields.push_back(std::move(field));
        // `at` is on a comma or at the row's end here. After a comma the loop runs once more even
        // with nothing left, which yields an empty last field.
        if (at == row.size()) {
            return fields;
        }
        ++at;
    }
}

// The digits of `text` from `at` for `count` characters, as a number.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // A text that is too short gives none instead of being read past its end.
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
    // In 65.012 the point is at 2 and 6 - 2 = 4 characters are left, counting the point, so
    // exactly three decimals are required. The result is 65 * 1000 + 12 = 65012 ms.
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

// from_chars expects a point in any locale and skips no spaces; the check of `end` refuses text
// after the number, as in 12.5g.
std::optional<double> ParseNumber(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The digits after the point of a number as written.
int DecimalsOf(std::string_view number) {
    // 12.340 gives 6 - 2 - 1 = 3: zeros at the end count.
    const std::size_t point = number.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

// Checks the fields against each other as well as one by one: the no-reply flag, the status and
// the presence of a mass must agree, or the row is no reading. The fields are timestamp, elapsed
// seconds, grams and no-reply flag, then reply and status in the longer form.
std::optional<LoggedReading> ParseRow(std::string_view row, CsvForm form) {
    const std::optional<std::vector<std::string>> fields = SplitFields(row);
    const std::size_t expected =
        form == CsvForm::WithReplies ? kFieldsWithReplies : kFieldsWithoutReplies;
    if (!fields || fields->size() != expected) {
        return std::nullopt;
    }
    const std::vector<std::string>& field = *fields;
    const std::optional<milliseconds> elapsed = ParseElapsed(field[1]);
    if (!ParseTimestamp(field[0]) || !elapsed || (field[3] != "0" && field[3] != "1")) {
        return std::nullopt;
    }
    LoggedReading reading;
    reading.timestamp = field[0];
    reading.elapsed = *elapsed;
    reading.grams = kNoReplyGrams;
    reading.no_reply = field[3] == "1";
    if (form == CsvForm::WithReplies) {
        const std::optional<ReplyStatus> status = StatusOfName(field[5]);
        if (!status) {
            return std::nullopt;
        }
        reading.reply.status = *status;
        reading.reply.text = field[4];
        const bool flagged_as_no_reply = *status == ReplyStatus::NoReply;
        // Flag 1 needs the status NoReply and flag 0 any other one; Unknown goes with either.
        if (flagged_as_no_reply != reading.no_reply && *status != ReplyStatus::Unknown) {
            return std::nullopt;
        }
    }
    const std::string& grams = field[2];
    // A number in such a row must parse but is then dropped: grams stays at kNoReplyGrams, set
    // above.
    if (reading.no_reply) {
        // Logs written before no-reply rows were left empty hold the no-reply value there.
        return grams.empty() || ParseNumber(grams) ? std::optional<LoggedReading>(reading)
                                                   : std::nullopt;
    }
    const bool mass_expected = HasMass(reading.reply, false);
    if (grams.empty()) {
        // A row of the older form without a mass and without the no-reply flag was added
        // to its file by an acqhost that knew it to be no mass in grams.
        if (mass_expected && form == CsvForm::WithReplies) {
            return std::nullopt;
        }
        reading.grams = std::numeric_limits<double>::quiet_NaN();
        return reading;
    }
    const std::optional<double> number = ParseNumber(grams);
    // A mass beside a status that has none is a contradiction, so the row is refused.
    if (!number || !mass_expected) {
        return std::nullopt;
    }
    reading.grams = *number;
    // Taken from the text, as the double no longer tells 12.5 from 12.50.
    reading.reply.decimals = DecimalsOf(grams);
    return reading;
}

// Whether `header` is one of the forms, in grams or decigrams; `extent` then takes which.
bool KnownHeader(std::string_view header, CsvLogExtent& extent) {
    for (const CsvForm form : {CsvForm::WithReplies, CsvForm::WithoutReplies}) {
        for (const bool decigrams : {false, true}) {
            if (header == CsvHeader(decigrams, form)) {
                extent.form = form;
                extent.decigrams = decigrams;
                return true;
            }
        }
    }
    return false;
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
            // `line` points into `pending`, so it must not be used after the erase below.
            const std::string_view line(pending.data() + start, end - start);
            start = end + 1;
            // The line end counts too, so `size` is the offset at which an added row starts.
            extent.size += static_cast<int64_t>(line.size() + 1);
            if (!header_read) {
                header_read = true;
                if (!KnownHeader(line, extent)) {
                    return wrong("its header is " + Quoted(line) + ", not " +
                                 Quoted(CsvHeader(false)));
                }
                continue;
            }
            ++extent.rows;
            std::optional<LoggedReading> reading = ParseRow(line, extent.form);
            if (!reading) {
                return wrong("row " + std::to_string(extent.rows) +
                             " is not a reading: " + Quoted(line));
            }
            if (!extent.first) {
                extent.first = *reading;
            }
            extent.last_elapsed = reading->elapsed;
            bool starts_run = false;
            // Uses up the runs that start at or before this row. Two runs can name the same row
            // when the earlier one logged nothing: with runs at 1, 4 and 4, row 4 takes both
            // entries and is one start.
            while (!runs.empty() && runs.front().first_row <= extent.rows) {
                starts_run = starts_run || runs.front().first_row == extent.rows;
                runs = runs.subspan(1);
            }
            // The no-reply value is a marker, not a mass, so it is not scaled. 1234.5 decigrams
            // become 123.45 grams, and the added decimal keeps the last digit.
            if (extent.decigrams && !reading->no_reply) {
                reading->grams /= kDecigramsPerGram;
                ++reading->reply.decimals;
            }
            // Row 1 follows no other run, so it is not reported as a start.
            each(*reading, starts_run && extent.rows > 1);
        }
        pending.erase(0, start);
        // What is left is an unfinished row. The limit keeps a file without line ends from filling
        // the memory: `pending` never holds more than 16384 + 65536 bytes.
        if (pending.size() > kLongestRow) {
            return wrong(header_read ? "row " + std::to_string(extent.rows + 1) +
                                           " is not a reading: it runs past " +
                                           std::to_string(kLongestRow) + " characters"
                                     : "its header runs past " + std::to_string(kLongestRow) +
                                           " characters");
        }
    }
    // A header without its line end is not empty and falls to the next check. A whole header alone
    // is a log with no rows, and succeeds with `first` unset.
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
    // With the first row at 0 s and 10:00:00, the last at 60 s and the added one at 10:05:00, the
    // result is 300 s. A clock set back to 09:59:00 would give -60 s, so the last row's 60 s is
    // taken instead.
    return std::max(prior.first->elapsed + (*added - *first), last);
}

std::optional<std::chrono::sys_time<milliseconds>> ParseTimestamp(std::string_view text) {
    // 2026-12-22T15:04:05.123+01:00
    constexpr std::size_t kLength = 29;
    // The length has to be tested first, because text[23] is read without a check of its own.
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
    // Second 60 is let through for a leap second; the sum below carries it into the next minute.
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
    // The offset says how far local time is ahead of UTC, so it is subtracted: 15:04:05.123+01:00
    // is 14:04:05.123 UTC.
    const std::chrono::minutes offset((*offset_hours * 60 + *offset_minutes) *
                                      (text[23] == '-' ? -1 : 1));
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second) + milliseconds(*millisecond) - offset;
}

}  // namespace pesecom::acqhost
