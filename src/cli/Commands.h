#pragma once
// The commands of quorvane-cli. Each takes the words after its name, prints
// its result on stdout, and raises the system's errors for failures; a
// UsageError says the words themselves were wrong.

#include <QStringList>

#include <span>
#include <stdexcept>
#include <string_view>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace imaging {
struct PixelRule;
}

struct CliCommand {
    std::string_view name;
    std::string_view arguments; // for the usage text
    std::string_view summary;
    void (*run)(const QStringList& arguments);
    // An image command's rule, run in place of `run`: IN becomes the source
    // image, the rule computes the work image, which is written to OUT.
    const imaging::PixelRule* rule = nullptr;
    // A command over many pictures that reports its own exit code (batch,
    // merge), run in place of `run` with the image commands' rules.
    int (*runMany)(const QStringList& arguments,
                   std::span<const imaging::PixelRule> rules) = nullptr;
};

std::span<const CliCommand> cliCommands();

// Runs one command line (without the program name) and returns the exit code:
// 0 on success, 1 on a failure (its message on stderr), 2 on a usage error.
int runCli(const QStringList& words);

// The same with these rules as the image commands, one command per rule (the
// program's are imaging::pixelRules()).
int runCli(const QStringList& words, std::span<const imaging::PixelRule> rules);
