#pragma once
// The commands of quorvane-cli, as one table: each command's arguments, its
// options and what it does. The table is the command line's parser (Qt's
// QCommandLineParser, set up from each row), its --help and its manual page.
// Each command prints its result on stdout and raises the system's errors
// for failures; a UsageError says the words themselves were wrong.

#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadScores.h"
#include "jobs/BatchCommands.h"
#include "jobs/PictureSteps.h"
#include "jobs/UsageError.h"

#include <QStringList>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCommandLineParser;

namespace imaging {
struct PixelRule;
}

// An option of a command: --NAME VALUE (-N VALUE for a one-letter name), or
// a switch when it takes no value.
struct CliOption {
    std::string_view name;
    std::string_view valueName; // empty: a switch
    std::string_view help;
};

class CliCall;

struct CliCommand {
    std::string_view name;
    // The words after the name, for the help and for counting them: "IN OUT";
    // a last word ending in "..." takes one or more.
    std::string_view arguments;
    std::string summary;
    std::vector<CliOption> options;
    // Runs the command and returns its exit code: 0, or its own for a
    // command that reports failures itself (batch, merge).
    int (*run)(const CliCall& call);
    // An image command's rule: IN becomes the source image, the rule
    // computes the work image, which is written to OUT.
    const imaging::PixelRule* rule = nullptr;
    // Ways to call it, each a command line (without the program's name)
    // and what it does: shown by help COMMAND and in the manual.
    std::vector<std::pair<std::string, std::string>> examples = {};
};

// One command as it was called: its arguments (counted already) and options
// (each one of the command's own).
class CliCall {
public:
    CliCall(const CliCommand& command, const QCommandLineParser& parser,
            std::span<const imaging::PixelRule> rules,
            std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores(),
            std::span<const BatchCommand> batches = batchCommands());

    const CliCommand& command;
    // The image commands' rules.
    std::span<const imaging::PixelRule> rules;
    // The head scores --score and a preset's score name.
    std::span<const imaging::HeadScoreRow> scores;
    // The batch's commands.
    std::span<const BatchCommand> batches;
    QStringList arguments;

    bool isSet(std::string_view option) const;
    // The option's value; empty when it is not given.
    QString value(std::string_view option) const;
    // Every value of an option given more than once, in order.
    QStringList values(std::string_view option) const;

private:
    const QCommandLineParser& m_parser;
};

std::span<const CliCommand> cliCommands();

// Runs one command line (without the program name) and returns the exit code:
// 0 on success (--help and --version too), 1 on a failure (its message on
// stderr), 2 on a usage error (one line on stderr and where to find help).
int runCli(const QStringList& words);

// The same with these rules as the image commands, one command per rule,
// these head scores and these batch commands (the program's are
// imaging::pixelRules(), detectors::programHeadScores() and batchCommands()).
int runCli(const QStringList& words, std::span<const imaging::PixelRule> rules,
           std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores(),
           std::span<const BatchCommand> batches = batchCommands());
