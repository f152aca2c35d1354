/*
 * Reads the files a log run leaves behind and fails the current test where they are not as
 * expected. ReadCsvLog() turns CSV rows back into readings, and ExpectPlotOf() takes such
 * readings, lays them out with the tool's own layout code and looks for the resulting shapes in an
 * SVG file; both get their text from ReadAll(). SmallDisk stands apart from them: it mounts a
 * tmpfs of limited size for as long as the object lives.
 */
#include "tests/tools/acqhost_log_files.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/svg_paths.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::test {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using acqhost::PlotLayout;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A newline at the end adds no empty line: "a\nb\n" gives two lines, and an empty text gives
    // none.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

SmallDisk::SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directory(at_);
    const std::string options = "size=" + size;
    // Mounting needs privileges that a test run may lack. A failure is therefore kept with its
    // reason in error_ instead of failing the test here.
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        // MNT_DETACH takes the mount out of the tree even while files on it are still open, where
        // a plain unmount would fail as busy.
        umount2(at_.c_str(), MNT_DETACH);
    }
}

std::string ReadAll(const fs::path& path) {
    // A file that cannot be opened reads as empty text, which ReadCsvLog() then reports as a
    // missing header.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A log's CSV file read back into the readings it holds. Fails the test on a row that
// is not whole and well formed.
std::vector<LoggedReading> ReadCsvLog(const fs::path& path, acqhost::CsvForm form) {
    const std::string text = ReadAll(path);
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. The rows that can
    // be read are still returned.
    EXPECT_TRUE(text.ends_with('\n'))
        << "the last row is cut short: "
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 80));
    const std::vector<std::string> lines = Lines(text);
    std::vector<LoggedReading> readings;
    if (lines.empty()) {
        ADD_FAILURE() << "no header";
        return readings;
    }
    const bool with_replies = form == acqhost::CsvForm::WithReplies;
    EXPECT_EQ(lines[0], with_replies ? "timestamp,elapsed_s,grams,no_reply,reply,status"
                                     : "timestamp,elapsed_s,grams,no_reply");
    // The reply as RFC 4180 quotes it when it holds a comma or a quote. The older form
    // ends after no_reply, its rows of the status unknown.
    const std::string common =
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),(\d+)\.(\d{3}),([^,]*),([01]))";
    // The older form adds two empty groups, so that fields 6 and 7, the reply and the status,
    // exist in both forms.
    const std::regex row(with_replies ? common + R"(,("(?:[^"]|"")*"|[^,"]*),)"
                                                 R"((ok|no_reply|not_a_mass|not_grams|unknown))"
                                      : common + "()()");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch fields;
        if (!std::regex_match(lines[i], fields, row)) {
            // A malformed row is reported and left out, so the result can be shorter than the file
            // while later rows are still checked.
            ADD_FAILURE() << "row " << i << ": " << lines[i];
            continue;
        }
        LoggedReading reading;
        reading.timestamp = fields[1];
        // Seconds and their three decimals are read as whole numbers, which avoids rounding:
        // "12.345" gives 12 * 1000 + 345 = 12345 ms.
        reading.elapsed =
            std::chrono::milliseconds(std::stoll(fields[2]) * 1000 + std::stoll(fields[3]));
        reading.no_reply = fields[5] == "1";
        std::string reply = fields[6];
        if (reply.starts_with('"')) {
            // Drops the outer quotes first, then halves the doubled ones inside: "a ""b""" becomes
            // a "b".
            reply = std::regex_replace(reply.substr(1, reply.size() - 2), std::regex("\"\""), "\"");
        }
        reading.reply.text = reply;
        reading.reply.status = with_replies ? acqhost::StatusOfName(fields[7].str()).value()
                                            : acqhost::ReplyStatus::Unknown;
        const acqhost::ReplyStatus status = reading.reply.status;
        // An unknown status says nothing about a reply, so there is nothing to hold the flag
        // against.
        if (status != acqhost::ReplyStatus::Unknown) {
            EXPECT_EQ(reading.no_reply, status == acqhost::ReplyStatus::NoReply) << "row " << i;
        }
        const std::string grams = fields[4];
        // Only a mass in grams has a number: the library's 777.0 and 0.0 are not written.
        // Without a trace, every value but 777.0 is taken for one.
        const bool mass = status == acqhost::ReplyStatus::Ok ||
                          (status == acqhost::ReplyStatus::Unknown && !reading.no_reply &&
                           (with_replies || !grams.empty()));
        if (!mass) {
            EXPECT_EQ(grams, "") << "row " << i;
            // NaN equals nothing, not even itself, so grams of such a reading cannot be compared
            // with ==.
            reading.grams = reading.no_reply ? acqhost::kNoReplyGrams
                                             : std::numeric_limits<double>::quiet_NaN();
        } else {
            const auto [end, error] =
                std::from_chars(grams.data(), grams.data() + grams.size(), reading.grams);
            // The number has to use up the whole field; digits followed by other text would
            // otherwise pass.
            EXPECT_TRUE(error == std::errc{} && end == grams.data() + grams.size()) << grams;
            const std::size_t point = grams.find('.');
            // The decimals as written, which the double cannot tell: "100.25" has 6 characters
            // with the point at 3, so 6 - 3 - 1 = 2.
            reading.reply.decimals =
                point == std::string::npos ? 0 : static_cast<int>(grams.size() - point - 1);
        }
        readings.push_back(reading);
    }
    return readings;
}

// Checks that the SVG plot at `path` draws exactly these readings.
void ExpectPlotOf(const fs::path& path, const std::vector<LoggedReading>& readings,
                  const std::vector<std::size_t>& runs_at) {
    const test::SvgDocument document = test::ParseSvg(ReadAll(path));
    // The expected shapes come from the tool's own layout, so this checks how a layout is drawn,
    // not the layout itself.
    const PlotLayout layout = acqhost::LayOutPlot(SeriesOf(readings, runs_at), "");
    for (const auto& shape : test::DataShapes(layout)) {
        // Exactly one, so a shape that is missing fails just as one drawn twice does.
        EXPECT_EQ(test::CountMatching(document, shape), 1U);
    }
    EXPECT_EQ(test::CountTriangles(document), layout.no_reply_marks.size());
}

}  // namespace pesecom::test
