/*
 * Reads and writes the text file that lists a CSV file's runs: kHeader on the first line, then a
 * line per run with its first row, a tab and its subject. ReadCsvRuns checks the text against this
 * layout and answers NotOurs when it differs, which protects a foreign file from being replaced as
 * long as the read comes before WriteCsvRuns.
 */
#include "tools/acqhost/csv/csv_runs.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "tools/acqhost/basics/output_file.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/basics/whole_file.h"

namespace pesecom::acqhost {

namespace {

constexpr std::string_view kHeader =
    "acqhost runs of a CSV log: the first row of each, a tab, what it read";
// A run a line: far more than any log is added to.
constexpr std::size_t kLongestFile = 1 << 20;

std::string Named(const std::string& csv_path) {
    return "the runs file " + EscapedText(CsvRunsPath(csv_path));
}

Failure NotOurs(const std::string& csv_path) {
    return Failure{Named(csv_path) +
                   " is not one acqhost wrote: move it away, and acqhost writes its own"};
}

// Reads all of `fd`, up to kLongestFile.
Outcome<std::string> ReadText(int fd, const std::string& csv_path) {
    std::string text;
    std::array<char, 4096> chunk{};
    // The size is tested before each read, so a text past kLongestFile ends the loop and counts as
    // not acqhost's. The descriptor stays open for ReadCsvRuns to close.
    while (text.size() <= kLongestFile) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SystemFailure("cannot read " + Named(csv_path), errno);
        }
        if (got == 0) {
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return NotOurs(csv_path);
}

}  // namespace

std::string CsvRunsPath(const std::string& csv_path) {
    return csv_path + ".runs";
}

Outcome<std::vector<CsvRun>> ReadCsvRuns(const std::string& csv_path) {
    const std::string path = CsvRunsPath(csv_path);
    // Only a missing file means no runs. After another error OpenInputFile is tried, and a failure
    // there gives the reason.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        return std::vector<CsvRun>{};
    }
    const Outcome<int> fd = OpenInputFile(Named(csv_path), path);
    if (!fd.Ok()) {
        return Failure{fd.Reason()};
    }
    const Outcome<std::string> text = ReadText(*fd, csv_path);
    // Closed before the outcome is looked at, so that a failed read does not leak it.
    close(*fd);
    if (!text.Ok()) {
        return Failure{text.Reason()};
    }
    std::string_view rest = *text;
    if (!rest.starts_with(std::string(kHeader) + "\n")) {
        return NotOurs(csv_path);
    }
    rest.remove_prefix(kHeader.size() + 1);
    std::vector<CsvRun> runs;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::size_t tab = rest.find('\t');
        // Without a tab, `tab` is npos; with one only in a later line, it lies past `end`. The one
        // test refuses both.
        if (end == std::string_view::npos || tab >= end) {
            return NotOurs(csv_path);
        }
        CsvRun run;
        const auto [number_end, error] =
            std::from_chars(rest.data(), rest.data() + tab, run.first_row);
        // Rows count from 1 and may not go down, but two runs may share a row, as when the earlier
        // one logged nothing.
        if (error != std::errc{} || number_end != rest.data() + tab || run.first_row == 0 ||
            (!runs.empty() && run.first_row < runs.back().first_row)) {
            return NotOurs(csv_path);
        }
        run.subject = std::string(rest.substr(tab + 1, end - tab - 1));
        runs.push_back(std::move(run));
        rest.remove_prefix(end + 1);
    }
    return runs;
}

Outcome<> WriteCsvRuns(const std::string& csv_path, const std::vector<CsvRun>& runs) {
    const Outcome<WholeFile> file =
        WholeFile::Check(Named(csv_path), CsvRunsPath(csv_path), true, "");
    if (!file.Ok()) {
        return Failure{file.Reason()};
    }
    std::string text = std::string(kHeader) + "\n";
    for (const CsvRun& run : runs) {
        // The subject goes out as it is, so it must hold no line end, which would split the entry
        // on reading. A tab in it does no harm, as the reader splits at the first one.
        text += std::to_string(run.first_row) + "\t" + run.subject + "\n";
    }
    return file->Write([&text](std::FILE* out) -> Outcome<> {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
            return Failure{std::strerror(errno)};
        }
        return {};
    });
}

}  // namespace pesecom::acqhost
