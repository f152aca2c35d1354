/*
 * Lays a Manual out as plain text for a terminal and as roff source. HelpText drives a HelpWriter,
 * which splits text into words, fills lines to fixed columns and sets blocks apart; ManualPage
 * leaves the filling to roff and instead escapes the text and marks terms with fonts. Both walk
 * sections, parts, paragraphs, entries and closing paragraphs in the same order, so a change of
 * that order has to be made in both.
 */
#include "tools/common/manual.h"

#include <algorithm>
#include <cctype>

namespace pesecom {

namespace {

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kIndent = 2;
// How much further the help indents the continuation of a term, and a sample's lines.
constexpr std::size_t kStep = 4;

bool IsSample(std::string_view paragraph) {
    return paragraph.ends_with('\n');
}

// The words of `text`, split at its spaces; in syntax the spaces inside brackets bind,
// so that "[--csv FILE [--append | --force]]" is broken before or after, never within.
std::vector<std::string> Words(std::string_view text, bool syntax) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (const char c : text) {
        if (syntax && c == '[') {
            ++depth;
        } else if (syntax && c == ']') {
            --depth;
        }
        // A space inside brackets goes into the word like any other character. Runs of spaces
        // produce no empty words, so spacing in the source text is lost here; samples keep theirs
        // by not passing through this function.
        if (c == ' ' && depth <= 0) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// `words` filled into lines of at most `width` characters, the first `first_width`; a
// longer word has a line of its own.
std::vector<std::string> Fill(const std::vector<std::string>& words, std::size_t width,
                              std::size_t first_width) {
    std::vector<std::string> lines;
    for (const std::string& word : words) {
        // There is exactly one line while the first is being filled, so only that line is measured
        // against first_width. Before the first word there is no line, and the word opens one
        // whatever its length; no words give no lines.
        const std::size_t room = lines.size() == 1 ? first_width : width;
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= room) {
            lines.back() += ' ' + word;
        } else {
            lines.push_back(word);
        }
    }
    return lines;
}

std::string Spaces(std::size_t count) {
    return std::string(count, ' ');
}

// "EXIT STATUS" as a heading of the help: "Exit status".
std::string SentenceCase(std::string_view title) {
    std::string text(title);
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for bytes outside ASCII.
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return text;
}

// The help, block by block: a blank line between blocks, none under a heading.
class HelpWriter {
  public:
    void Line(std::string_view line) {
        text_ += line;
        text_ += '\n';
    }

    void Heading(std::string_view heading) {
        StartBlock();
        Line(std::string(heading) + ":");
        // StartBlock has just set apart_; clearing it again keeps the next block directly under
        // the heading.
        apart_ = false;
    }

    void Paragraph(std::string_view paragraph, std::size_t indent) {
        StartBlock();
        if (IsSample(paragraph)) {
            std::size_t start = 0;
            while (start < paragraph.size()) {
                // Without a further line break find returns npos, which min turns into the end of
                // the paragraph. "a\nb\n" gives the lines "a" and "b": start then is 4, the size,
                // so the final break adds no empty line.
                const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
                Line(Spaces(indent + kStep) + std::string(paragraph.substr(start, end - start)));
                start = end + 1;
            }
            return;
        }
        const std::size_t width = kHelpWidth - indent;
        for (const std::string& line : Fill(Words(paragraph, false), width, width)) {
            Line(Spaces(indent) + line);
        }
    }

    // Sets terms at kIndent and their texts in a column of their own, with no blank line between
    // entries. With a term_width of 22 the column is 24, which leaves 56 characters for the text.
    // term_width must not exceed 78, as the width is an unsigned difference.
    void Entries(const Section& section, const std::vector<Entry>& entries) {
        StartBlock();
        const std::size_t text_column = kIndent + section.term_width;
        for (const Entry& entry : entries) {
            // A continuation line is indented by kStep more, so it gets 74 characters where the
            // first line gets 78.
            const std::vector<std::string> term =
                Fill(Words(entry.term, true), kHelpWidth - kIndent - kStep, kHelpWidth - kIndent);
            const std::size_t text_width = kHelpWidth - text_column;
            const std::vector<std::string> text =
                Fill(Words(entry.text, false), text_width, text_width);
            std::size_t first_text = 0;
            for (std::size_t i = 0; i < term.size(); ++i) {
                std::string line = Spaces(i == 0 ? kIndent : kIndent + kStep) + term[i];
                // The text begins beside the term only if the term is a single line and leaves two
                // spaces: with a term_width of 22, a term of 20 characters does and one of 21 does
                // not. The same test keeps the padding below from being a negative count.
                if (term.size() == 1 && term[i].size() + 2 <= section.term_width && !text.empty()) {
                    line += Spaces(text_column - line.size()) + text[0];
                    first_text = 1;
                }
                Line(line);
            }
            // Starts at 1 when the term's line already carries the first line of text, so that it
            // is not printed twice.
            for (std::size_t i = first_text; i < text.size(); ++i) {
                Line(Spaces(text_column) + text[i]);
            }
        }
    }

    [[nodiscard]] const std::string& Text() const { return text_; }

  private:
    // Every block calls this before it writes. Line leaves apart_ alone, so the first block after
    // the usage lines follows them without a blank line.
    void StartBlock() {
        if (apart_) {
            text_ += '\n';
        }
        apart_ = true;
    }

    std::string text_;
    bool apart_ = false;
};

// `text` for roff: a backslash as \e, and every '-' as \-, so that options show and
// copy as the hyphen-minus they are typed with.
std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // The input is read once and the result is never rescanned, so the backslashes added here
        // are not escaped in turn. Text must pass through only once for the same reason.
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            escaped += "\\-";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A line for roff of text marked up already: one that starts with '.' or '\'' would be
// read as a request.
std::string RoffLine(const std::string& marked) {
    // The \& prints nothing but takes the first place in the line. It has to be added after
    // escaping, which would turn its backslash into visible text.
    return (marked.starts_with('.') || marked.starts_with('\'') ? "\\&" : "") + marked + "\n";
}

std::string TextLine(std::string_view text) {
    return RoffLine(Escaped(text));
}

std::string InFont(char font, std::string_view text) {
    // Ends in roman rather than in the previous font, so one marked piece cannot be nested in
    // another.
    return std::string("\\f") + font + Escaped(text) + "\\fR";
}

// Command-line syntax in the page's fonts. The spaces inside brackets do not break, as
// in the help.
std::string MarkedSyntax(std::string_view syntax) {
    // "[--csv FILE]" becomes a plain bracket, \-\-csv in bold, an unbreakable space, FILE in
    // italic and a plain bracket.
    std::string marked;
    int depth = 0;
    std::size_t i = 0;
    while (i < syntax.size()) {
        const char c = syntax[i];
        if (c == '[' || c == ']' || c == '|' || c == ',') {
            depth += c == '[' ? 1 : (c == ']' ? -1 : 0);
            marked += c;
            ++i;
        } else if (c == ' ') {
            marked += depth > 0 ? "\\ " : " ";
            ++i;
        } else {
            // The character at i is no separator here, so the word has at least one character:
            // word[0] is valid and i moves forward.
            const std::size_t end = std::min(syntax.find_first_of("[]|, ", i), syntax.size());
            const std::string_view word = syntax.substr(i, end - i);
            // The first letter alone decides: FILE is a placeholder, while --csv and a lowercase
            // command are literal words. "..." stays in roman.
            const bool placeholder = std::isupper(static_cast<unsigned char>(word[0])) != 0;
            marked += word == "..." ? Escaped(word) : InFont(placeholder ? 'I' : 'B', word);
            i = end;
        }
    }
    return marked;
}

std::string MarkedTerm(std::string_view term, TermStyle style) {
    switch (style) {
        case TermStyle::Syntax:
            return MarkedSyntax(term);
        case TermStyle::Bold:
            return InFont('B', term);
        case TermStyle::Italic:
            return InFont('I', term);
        case TermStyle::Plain:
            break;
    }
    return Escaped(term);
}

std::string PageParagraph(std::string_view paragraph) {
    if (!IsSample(paragraph)) {
        return ".PP\n" + TextLine(paragraph);
    }
    // .nf stops roff from joining the sample's lines and .RS indents them. Both are undone at the
    // end, or the paragraphs after it would be set the same way.
    std::string page = ".PP\n.RS 4\n.nf\n";
    std::size_t start = 0;
    while (start < paragraph.size()) {
        const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
        page += TextLine(paragraph.substr(start, end - start));
        start = end + 1;
    }
    return page + ".fi\n.RE\n";
}

std::string Uppercase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

}  // namespace

std::string HelpText(const Manual& manual) {
    HelpWriter help;
    for (std::size_t i = 0; i < manual.synopsis.size(); ++i) {
        // The seven spaces are as wide as "Usage: ", which lines up the further ways to run the
        // tool under the first.
        help.Line((i == 0 ? "Usage: " : "       ") + manual.synopsis[i]);
    }
    for (std::size_t s = 0; s < manual.sections.size(); ++s) {
        const Section& section = manual.sections[s];
        for (const Part& part : section.parts) {
            // Only an untitled part of the first section goes without heading and indent.
            // Elsewhere a part's own title replaces the section's, so the help shows a section's
            // title only above an untitled part.
            const bool description = s == 0 && part.title.empty();
            if (!description) {
                help.Heading(part.title.empty() ? SentenceCase(section.title) : part.title);
            }
            const std::size_t indent = description ? 0 : kIndent;
            for (const std::string& paragraph : part.paragraphs) {
                help.Paragraph(paragraph, indent);
            }
            if (!part.entries.empty()) {
                help.Entries(section, part.entries);
            }
            for (const std::string& paragraph : part.closing) {
                help.Paragraph(paragraph, indent);
            }
        }
    }
    return help.Text();
}

std::string ManualPage(const Manual& manual, std::string_view version, std::string_view date) {
    std::string page = ".\\\" Made from " + manual.program +
                       "'s own account of itself, which its --help prints too.\n";
    page += ".TH " + Escaped(Uppercase(manual.program)) + " 1 " + std::string(date) +
            " \"pesecom " + std::string(version) + "\" \"User Commands\"\n";
    // Left-aligned and never hyphenated, so that options and paths stay whole.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\n" + TextLine(manual.program + " - " + manual.summary);
    // Filling is off for the synopsis, since roff would otherwise run the separate ways to run the
    // tool together.
    page += ".SH SYNOPSIS\n.nf\n";
    for (const std::string& line : manual.synopsis) {
        page += RoffLine(MarkedSyntax(line));
    }
    page += ".fi\n";
    for (const Section& section : manual.sections) {
        page += ".SH \"" + Escaped(section.title) + "\"\n";
        for (const Part& part : section.parts) {
            if (!part.title.empty()) {
                page += ".SS \"" + Escaped(part.title) + "\"\n";
            }
            for (const std::string& paragraph : part.paragraphs) {
                page += PageParagraph(paragraph);
            }
            for (const Entry& entry : part.entries) {
                // .TP takes the next line as the term and what follows as its text, so the term
                // must stay on one line. An entry without text adds nothing, because an empty line
                // would show as a gap.
                page += ".TP\n" + RoffLine(MarkedTerm(entry.term, section.style));
                page += entry.text.empty() ? "" : TextLine(entry.text);
            }
            for (const std::string& paragraph : part.closing) {
                page += PageParagraph(paragraph);
            }
        }
    }
    return page;
}

}  // namespace pesecom
