/*
 * Renders one help Page in two forms: text() for an 80-column terminal and manPage() as roff
 * source. Both walk usage, description and sections in the same order, and both cut text into
 * paragraphs at blank lines and into words at white space, so line breaks inside a paragraph don't
 * survive. The terminal side tracks columns and breaks lines itself; the roff side only escapes
 * and leaves filling to the formatter. Nested item details are handled by recursion in both.
 */
#include "base/HelpPage.h"

#include <algorithm>
#include <cctype>

namespace help {

namespace {

constexpr std::size_t kWidth = 80;
// Terms longer than this put their text on the next line.
constexpr std::size_t kMaxTermColumn = 24;

// Yields at least one part, an empty one for empty text. The separator must not be empty: find
// would keep returning 0 and the loop would never end.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + separator.size());
    }
}

// The views point into the text passed in, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start) found.push_back(text.substr(start, i - start));
    }
    return found;
}

// Columns on a terminal: a character of three or four UTF-8 bytes (the
// window's Chinese captions) takes two, any other one.
std::size_t columns(std::string_view word) {
    std::size_t count = 0;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) are skipped and the lead byte decides the width: E4 B8 AD
        // counts 2, C3 A9 counts 1.
        if ((byte & 0xC0) != 0x80) count += byte >= 0xE0 ? 2 : 1;
    }
    return count;
}

// The words of one paragraph, the first line going on from `column`, the
// others starting at `indent`; ends with a newline.
void wrap(std::string& out, std::string_view paragraph, std::size_t column, std::size_t indent) {
    bool first = true;
    for (const std::string_view word : words(paragraph)) {
        // The 1 is the space before the word: at column 76 a 3-column word ends exactly at 80 and
        // stays, a 4-column one wraps. Words are never split, so one wider than the line runs
        // over.
        if (!first && column + 1 + columns(word) > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += columns(word);
        first = false;
    }
    out += '\n';
}

void paragraphs(std::string& out, std::string_view text, std::size_t indent) {
    bool first = true;
    for (const std::string_view paragraph : split(text, "\n\n")) {
        if (!first) out += '\n';
        out.append(indent, ' ');
        wrap(out, paragraph, indent, indent);
        first = false;
    }
}

// Texts align two spaces after the longest term that is within the limit. With indent 2 and terms
// of 6 and 30 characters the column is 10: the short term gets 2 spaces of padding, the long one a
// new line indented by 10. Details then use that column as their own indent.
void items(std::string& out, const std::vector<Item>& list, std::size_t indent) {
    std::size_t column = 0;
    for (const Item& item : list)
        if (item.term.size() <= kMaxTermColumn) column = std::max(column, item.term.size());
    column += indent + 2;
    for (const Item& item : list) {
        out.append(indent, ' ');
        out += item.term;
        if (item.term.size() + indent + 2 > column) {
            out += '\n';
            out.append(column, ' ');
        } else {
            // The test above guarantees at least two spaces here, so the unsigned subtraction
            // cannot wrap round.
            out.append(column - indent - item.term.size(), ' ');
        }
        wrap(out, item.text, column, column);
        items(out, item.details, column);
    }
}

// Roff: a backslash is written \e, a dash that starts an option is a minus
// sign (\-), and a line must not start with a control character.
std::string roff(std::string_view text) {
    std::string out;
    for (const std::string_view word : words(text)) {
        if (!out.empty()) out += ' ';
        // Decided per word, then applied to each dash in it: "--dry-run" becomes "\-\-dry\-run",
        // while "well-known" stays as it is.
        const bool option = word.starts_with('-');
        for (const char c : word) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-' && option)
                out += "\\-";
            else
                out += c;
        }
    }
    // Only the start needs guarding, since the words are joined into a single line. The "\&"
    // prints nothing but keeps the dot or quote from being read as a request.
    if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
    return out;
}

void roffParagraphs(std::string& out, std::string_view text) {
    bool first = true;
    for (const std::string_view paragraph : split(text, "\n\n")) {
        // Blank paragraphs are dropped before they can produce a stray .PP or an empty line.
        if (words(paragraph).empty()) continue;
        if (!first) out += ".PP\n";
        out += roff(paragraph) + '\n';
        first = false;
    }
}

void roffItems(std::string& out, const std::vector<Item>& list) {
    for (const Item& item : list) {
        out += ".TP\n\\fB" + roff(item.term) + "\\fR\n";
        roffParagraphs(out, item.text);
        if (item.details.empty()) continue;
        // .RS and .RE shift the nested items right and back, so they must stay paired around the
        // recursion.
        out += ".RS\n";
        roffItems(out, item.details);
        out += ".RE\n";
    }
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string text(const Page& page) {
    std::string out;
    for (std::size_t i = 0; i < page.usage.size(); ++i) {
        out += i == 0 ? "Usage: " : "       ";
        out += page.program + ' ' + page.usage[i] + '\n';
    }
    out += '\n';
    std::string summary = page.summary + '.';
    // The full stop added above guarantees a first character even when the summary is empty.
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    paragraphs(out, page.description.empty() ? summary : summary + "\n\n" + page.description, 0);
    for (const Section& section : page.sections) {
        out += '\n' + section.title + ":\n";
        // Empty text is skipped because paragraphs would still write one line holding only the
        // indent.
        if (!section.text.empty()) paragraphs(out, section.text, 2);
        items(out, section.items, 2);
    }
    return out;
}

std::string manPage(const Page& page, std::string_view version) {
    std::string out = ".TH " + upper(page.program) + " 1 \"\" \"" + page.program + ' ' +
                      std::string(version) + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + roff(page.program) + " \\- " + roff(page.summary) + '\n';
    out += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < page.usage.size(); ++i) {
        // Without the break, the formatter would run the usage forms together on one line.
        if (i > 0) out += ".br\n";
        out += ".B " + roff(page.program) + '\n' + roff(page.usage[i]) + '\n';
    }
    out += ".SH DESCRIPTION\n";
    roffParagraphs(out, page.description);
    for (const Section& section : page.sections) {
        out += ".SH " + upper(section.title) + '\n';
        roffParagraphs(out, section.text);
        roffItems(out, section.items);
    }
    return out;
}

} // namespace help
