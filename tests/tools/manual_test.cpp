// A tool's help and manual page, both made from one account of it, and the option
// table that describes each option where it binds it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "tools/common/manual.h"
#include "tools/common/option_table.h"

namespace pesecom {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A small tool, with what each layout rule is about: a term that fits beside its text
// and one that does not, a text and a syntax that wrap, a sample, a titled part.
Manual Sample() {
    // A paragraph ending in a newline is a sample: its spaces are kept, and it is set unfilled. "A
    // line:" has no newline, so it is filled as ordinary text.
    Section description{"DESCRIPTION",
                        {{"", {"Moves things. .dot and \\back stay as typed."}, {}, {}},
                         {"Samples", {"A line:", "+    12.5 g\n"}, {}, {}}}};
    // The width of 8 is less than the 21 characters of "go [--far N] [--fast]", so the help puts
    // "goes" on the next line, at column 10: an indent of 2 plus the width.
    Section commands{
        "COMMANDS",
        {{"",
          {},
          {{"go [--far N] [--fast]", "goes"},
           {"wander [--from PLACE] [--to PLACE] [--by ROUTE] [--slowly] [--with FRIEND] "
            "[--until TIME]",
            "goes with no end in sight"}},
          {}}},
        TermStyle::Syntax,
        8};
    // With a width of 4, "0" leaves room for its text on the same line, while "128+N" is five
    // characters long and sends its text to the next line.
    Section exit_status{"EXIT STATUS",
                        {{"",
                          {},
                          {{"0",
                            "it went; this text is long enough that it has to be wrapped "
                            "at the eightieth column"},
                           {"128+N", "signal N"}},
                          {}}},
                        TermStyle::Plain,
                        4};
    return {"mover",
            "moves things",
            {"mover go [--far N]", "mover --version"},
            {description, commands, exit_status}};
}

// The whole text is compared, so every space and blank line counts. The untitled first part gets
// no heading, and the others turn "EXIT STATUS" into "Exit status:". The wander syntax breaks
// between bracketed groups: "[--until TIME]" would bring its line from 76 to 91 columns.
TEST(ManualTest, TheHelpFillsEachPartUnderItsHeading) {
    EXPECT_EQ(HelpText(Sample()),
              "Usage: mover go [--far N]\n"
              "       mover --version\n"
              "Moves things. .dot and \\back stay as typed.\n"
              "\n"
              "Samples:\n"
              "  A line:\n"
              "\n"
              "      +    12.5 g\n"
              "\n"
              "Commands:\n"
              "  go [--far N] [--fast]\n"
              "          goes\n"
              "  wander [--from PLACE] [--to PLACE] [--by ROUTE] [--slowly] [--with FRIEND]\n"
              "      [--until TIME]\n"
              "          goes with no end in sight\n"
              "\n"
              "Exit status:\n"
              "  0   it went; this text is long enough that it has to be wrapped at the\n"
              "      eightieth column\n"
              "  128+N\n"
              "      signal N\n");
}

TEST(ManualTest, AShortTermHasItsTextBesideIt) {
    Manual manual = Sample();
    // Index 1 is the COMMANDS section, so this depends on the order in Sample(). The term's 21
    // characters now fit in 24, which leaves the three spaces seen before "goes".
    manual.sections[1].term_width = 24;
    EXPECT_THAT(HelpText(manual), HasSubstr("\n  go [--far N] [--fast]   goes\n"));
}

TEST(ManualTest, ThePageHasTheSectionsAndTagsInRoff) {
    const std::string page = ManualPage(Sample(), "1.2.3", "2026-12-23");
    std::vector<std::string> requests;
    std::size_t start = 0;
    // Collects the heading requests in page order, so that the check below covers their sequence
    // and would also catch an extra heading.
    while (start < page.size()) {
        const std::size_t end = page.find('\n', start);
        const std::string line = page.substr(start, end - start);
        if (line.starts_with(".SH") || line.starts_with(".SS")) {
            requests.push_back(line);
        }
        start = end + 1;
    }
    // NAME and SYNOPSIS are made from the tool's name, summary and usage lines, ahead of the
    // sections in Sample(). Untitled parts add no .SS.
    EXPECT_THAT(requests,
                ElementsAre(".SH NAME", ".SH SYNOPSIS", ".SH \"DESCRIPTION\"", ".SS \"Samples\"",
                            ".SH \"COMMANDS\"", ".SH \"EXIT STATUS\""));
    // The name is put in capitals for the title line; the version and date are the ones passed to
    // ManualPage.
    EXPECT_THAT(page, HasSubstr("\n.TH MOVER 1 2026-12-23 \"pesecom 1.2.3\" \"User Commands\"\n"));
    EXPECT_THAT(page, HasSubstr("\n.SH NAME\nmover \\- moves things\n"));
    // Every usage line on a line of its own, in the fonts of syntax; a value's space
    // inside brackets does not break.
    EXPECT_THAT(page, HasSubstr("\n.SH SYNOPSIS\n.nf\n"
                                "\\fBmover\\fR \\fBgo\\fR [\\fB\\-\\-far\\fR\\ \\fIN\\fR]\n"
                                "\\fBmover\\fR \\fB\\-\\-version\\fR\n.fi\n"));
    // A backslash shows as one; a period opens a line of text only behind \&.
    EXPECT_THAT(page, HasSubstr("\n.PP\nMoves things. .dot and \\eback stay as typed.\n"));
    EXPECT_THAT(page, HasSubstr("\n.PP\n.RS 4\n.nf\n+    12.5 g\n.fi\n.RE\n"));
    // In a section of Syntax style, literal words are bold and value names italic, and hyphens are
    // escaped so that roff prints them as minus signs that can be copied and searched.
    EXPECT_THAT(page, HasSubstr("\n.TP\n\\fBgo\\fR [\\fB\\-\\-far\\fR\\ \\fIN\\fR] "
                                "[\\fB\\-\\-fast\\fR]\ngoes\n"));
    // A Plain term goes out without font changes.
    EXPECT_THAT(page, HasSubstr("\n.TP\n128+N\nsignal N\n"));
}

// Roff takes a line starting with a period or an apostrophe as a request and would drop or execute
// it. The zero-width \& in front makes it text.
TEST(ManualTest, ALineThatWouldReadAsARequestIsGuarded) {
    Manual manual = Sample();
    manual.sections[0].parts[0].paragraphs = {".so /etc/passwd", "'br"};
    // Requests are still obeyed between .nf and .fi, so a sample needs the guard as much as filled
    // text does.
    manual.sections[0].parts[1].paragraphs = {"..\n"};
    const std::string page = ManualPage(manual, "1", "2026-01-01");
    EXPECT_THAT(page, HasSubstr("\n\\&.so /etc/passwd\n"));
    EXPECT_THAT(page, HasSubstr("\n\\&'br\n"));
    EXPECT_THAT(page, HasSubstr("\n.nf\n\\&..\n.fi\n"));
    EXPECT_THAT(page, Not(HasSubstr("\n.so")));
}

// Two commands of one program, their options described as they are bound.
class DescribedTable : public ::testing::Test {
  protected:
    // Options belong to the group opened last, so each Group call has to come before the options
    // it lists. One description can be bound to several commands, each with its own callback.
    DescribedTable() {
        app_.set_help_flag();  // as the programs do: they look for --help themselves
        // Arguments that match nothing are kept rather than raising a parse error, which lets
        // Parse below report them from remaining().
        app_.allow_extras();
        go_ = app_.add_subcommand("go");
        stay_ = app_.add_subcommand("stay");
        for (CLI::App* command : {go_, stay_}) {
            command->allow_extras();
        }
        table_.Group("", {"Values follow their option."});
        table_.Unbound({"-h", "--help"}, "show this text");
        table_.Group("Options of go and stay");
        table_.Value("--count", "N", "this many")
            .On(*go_, [this](std::string_view value) { return Take(go_count_, value); })
            .On(*stay_, [this](std::string_view value) { return Take(stay_count_, value); });
        table_.Group("Options of go", {}, {"go goes."});
        table_.Switch("--fast", "quickly").On(*go_, [this] { fast_ = true; });
    }

    // Gives nullopt on success, otherwise the first failure. Leftover arguments are checked before
    // TakeInOrder, so a command line with an unknown option returns without reaching it.
    std::optional<std::string> Parse(const std::vector<std::string_view>& arguments,
                                     CLI::App& command) {
        if (std::optional<std::string> failure = table_.Parse(app_, command, arguments, 1)) {
            return failure;
        }
        if (!command.remaining().empty()) {
            return "left: " + command.remaining().front();
        }
        return table_.TakeInOrder(command);
    }

    // Accepts any value. The text is copied because a string_view does not own its characters.
    static std::optional<std::string> Take(std::string& destination, std::string_view value) {
        destination = std::string(value);
        return std::nullopt;
    }

    CLI::App app_{"mover", "mover"};
    // Both commands are owned by app_, so these pointers are valid only as long as it lives.
    CLI::App* go_ = nullptr;
    CLI::App* stay_ = nullptr;
    OptionTable table_;
    // Separate destinations for the shared --count show which command's callback ran.
    std::string go_count_;
    std::string stay_count_;
    bool fast_ = false;
};

TEST_F(DescribedTable, TheGroupsListTheOptionsAsDescribed) {
    const std::vector<Part> parts = table_.Parts();
    // An assertion that stops the test, since the lines below index into the parts.
    ASSERT_EQ(parts.size(), 3U);
    EXPECT_EQ(parts[0].title, "");
    EXPECT_THAT(parts[0].paragraphs, ElementsAre("Values follow their option."));
    ASSERT_EQ(parts[0].entries.size(), 1U);
    EXPECT_EQ(parts[0].entries[0].term, "-h, --help");
    EXPECT_EQ(parts[1].title, "Options of go and stay");
    ASSERT_EQ(parts[1].entries.size(), 1U);
    EXPECT_EQ(parts[1].entries[0].term, "--count N");
    EXPECT_EQ(parts[1].entries[0].text, "this many");
    EXPECT_EQ(parts[2].entries[0].term, "--fast");
    EXPECT_THAT(parts[2].closing, ElementsAre("go goes."));
}

TEST_F(DescribedTable, EachCommandsSynopsisHasItsOwnOptions) {
    EXPECT_EQ(table_.Synopsis(*go_), "[--count N] [--fast]");
    EXPECT_EQ(table_.Synopsis(*stay_), "[--count N]");
    // Nothing is bound to the program itself, and the unbound help option appears in no synopsis.
    EXPECT_EQ(table_.Synopsis(app_), "");
}

TEST_F(DescribedTable, AnOptionDescribedOnceIsTakenByEachCommandItIsBoundTo) {
    EXPECT_EQ(Parse({"go", "--count", "3", "--fast"}, *go_), std::nullopt);
    EXPECT_EQ(go_count_, "3");
    EXPECT_TRUE(fast_);
    EXPECT_EQ(stay_count_, "");
}

TEST_F(DescribedTable, OnlyTheCommandsItIsBoundToTakeAnOption) {
    // The value may also be joined to the option with an equals sign; the previous test gives it
    // as a separate argument.
    EXPECT_EQ(Parse({"stay", "--count=4"}, *stay_), std::nullopt);
    EXPECT_EQ(stay_count_, "4");
    EXPECT_EQ(Parse({"stay", "--fast"}, *stay_), "left: --fast");
    EXPECT_FALSE(fast_);
}

// An unbound option is the program's to look for: the table does not take it.
TEST_F(DescribedTable, AnUnboundOptionIsNotTaken) {
    // This relies on the constructor having removed the library's own help flag, which would
    // otherwise intercept --help during parsing.
    EXPECT_EQ(Parse({"go", "--help"}, *go_), "left: --help");
}

}  // namespace
}  // namespace pesecom
