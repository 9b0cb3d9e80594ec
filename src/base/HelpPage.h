#pragma once
// A program's help, written once and shown two ways: as the text --help
// prints and as the manual page installed beside the program, so the two
// never drift apart.

#include <string>
#include <string_view>
#include <vector>

namespace help {

// One entry of a list: an option, a command or an argument, with what it
// does. `details` are shown under it, indented (a command's options).
struct Item {
    std::string term; // "--scale F", "info FILE"
    std::string text;
    std::vector<Item> details;
};

// A titled part of the page: paragraphs (separated by a blank line, "\n\n"),
// then the items.
struct Section {
    std::string title;
    std::string text;
    std::vector<Item> items;
};

struct Page {
    std::string program; // the command's name, "quorvane-cli"
    std::string summary; // one line: what the program is
    // The ways to call it, each without the program's name.
    std::vector<std::string> usage;
    std::string description; // paragraphs
    std::vector<Section> sections;
};

// The page as --help prints it, wrapped to 80 columns.
std::string text(const Page& page);

// The page as a manual page in roff, of section 1, for the program's version.
std::string manPage(const Page& page, std::string_view version);

} // namespace help
