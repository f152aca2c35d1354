// A tool's account of itself, from which both its --help text and its manual page are
// made, so that the two say the same things in the same order: the ways to run it, then
// sections (DESCRIPTION, COMMANDS, OPTIONS, EXIT STATUS, ...), each of paragraphs and
// entries, a term and what it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {

// How the page sets a section's terms: as command-line syntax (options and literal words
// bold, placeholders such as FILE italic, brackets and bars plain), all bold, all italic
// (file names), or plain.
enum class TermStyle : uint8_t { Syntax, Bold, Italic, Plain };

// A term and what it stands for: a command, an option, an exit status, a variable...
struct Entry {
    std::string term;
    std::string text;
};

// A part of a section: paragraphs, entries, then paragraphs after them. A paragraph is
// filled to the width; one that ends in a line break is a sample, of output for instance,
// and keeps its lines and spaces as they stand.
struct Part {
    std::string title;  // empty for the section's own part, which comes before the titled
    std::vector<std::string> paragraphs;
    std::vector<Entry> entries;
    std::vector<std::string> closing;
};

struct Section {
    std::string title;  // as the page heads it: "EXIT STATUS"; the help says "Exit status:"
    std::vector<Part> parts;
    TermStyle style = TermStyle::Syntax;
    // The help's column for the entries' texts, after their indent of two: a term that
    // leaves less than two spaces before it has its text on the next line.
    std::size_t term_width = 22;
};

struct Manual {
    std::string program;                // "acqhost"
    std::string summary;                // what the page's NAME says after the program
    std::vector<std::string> synopsis;  // each way to run it, the program's name first
    // DESCRIPTION first; its own part follows the usage in the help, without a heading.
    std::vector<Section> sections;
};

// The help: "Usage:" and the synopsis, then the sections, filled to 80 columns.
std::string HelpText(const Manual& manual);

// The manual page, in section 1, as roff for man(1); `version` and `date` (YYYY-MM-DD)
// go in its footer.
std::string ManualPage(const Manual& manual, std::string_view version, std::string_view date);

}  // namespace pesecom
