#include "tests/tools/acqhost_log_files.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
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
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

SmallDisk::SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directory(at_);
    const std::string options = "size=" + size;
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        umount2(at_.c_str(), MNT_DETACH);
    }
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A log's CSV file read back into the readings it holds. Fails the test on a row that
// is not whole and well formed.
std::vector<LoggedReading> ReadCsvLog(const fs::path& path) {
    const std::string text = ReadAll(path);
    EXPECT_TRUE(text.ends_with('\n'))
        << "the last row is cut short: "
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 80));
    const std::vector<std::string> lines = Lines(text);
    std::vector<LoggedReading> readings;
    if (lines.empty()) {
        ADD_FAILURE() << "no header";
        return readings;
    }
    EXPECT_EQ(lines[0], "timestamp,elapsed_s,grams,no_reply");
    const std::regex row(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),(\d+)\.(\d{3}),([^,]*),([01]))");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch fields;
        if (!std::regex_match(lines[i], fields, row)) {
            ADD_FAILURE() << "row " << i << ": " << lines[i];
            continue;
        }
        LoggedReading reading;
        reading.timestamp = fields[1];
        reading.elapsed =
            std::chrono::milliseconds(std::stoll(fields[2]) * 1000 + std::stoll(fields[3]));
        reading.no_reply = fields[5] == "1";
        const std::string grams = fields[4];
        // A reading without reply has no mass: the library's 777.0 is not written.
        if (reading.no_reply) {
            EXPECT_EQ(grams, "") << "row " << i;
            reading.grams = acqhost::kNoReplyGrams;
        } else {
            const auto [end, error] =
                std::from_chars(grams.data(), grams.data() + grams.size(), reading.grams);
            EXPECT_TRUE(error == std::errc{} && end == grams.data() + grams.size()) << grams;
        }
        readings.push_back(reading);
    }
    return readings;
}

// Checks that the SVG plot at `path` draws exactly these readings.
void ExpectPlotOf(const fs::path& path, const std::vector<LoggedReading>& readings,
                  const std::vector<std::size_t>& runs_at) {
    const test::SvgDocument document = test::ParseSvg(ReadAll(path));
    const PlotLayout layout = acqhost::LayOutPlot(SeriesOf(readings, runs_at), "");
    for (const auto& shape : test::DataShapes(layout)) {
        EXPECT_EQ(test::CountMatching(document, shape), 1U);
    }
    EXPECT_EQ(test::CountTriangles(document), layout.no_reply_marks.size());
}

}  // namespace pesecom::test
