// quorvane-cli's command line as a user meets it: every command with too few,
// too many and unknown words, --help, help COMMAND and --version, with what
// each prints where and its exit code.
#include "base/Version.h"
#include "cli/Commands.h"
#include "imaging/PixelRules.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

// The last line of a usage error. An empty command gives "Try 'quorvane-cli --help'." and info
// gives "Try 'quorvane-cli info --help'."
std::string hint(const std::string& command) {
    const std::string who = "quorvane-cli" + (command.empty() ? "" : " " + command);
    return "Try '" + who + " --help'.\n";
}

// One command line and its result. The start of stdout is enough for the long help texts, while an
// error has to match to the letter.
struct Case {
    QStringList words;
    int code;
    // stdout starts with this; stderr is exactly `err`.
    std::string outStart;
    // Empty for the rows that succeed, which then must print nothing to stderr.
    std::string err;
};

// The files named a, b, c and x are never made. Code 2 in those rows shows that the words are
// judged before any file matters.
TEST(CommandLine, EachCommandCountsItsWordsAndKnowsItsOptions) {
    const std::string usage = "Usage: quorvane-cli COMMAND ARGUMENTS [OPTIONS]\n";
    // At program level an unknown option is quoted as typed, '--nonsense'; after a command it is
    // quoted without dashes, 'scale' or 'j'. A missing value is reported with the dashes again.
    // Help wins over missing words: "render --help" has neither FILE nor OUT and still exits 0.
    const Case cases[] = {
        // The program.
        {{}, 2, "", "quorvane-cli: no command given\n" + hint("")},
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"help"}, 0, usage, ""},
        {{"--version"}, 0, std::string("quorvane-cli ") + QUORVANE_VERSION + "\n", ""},
        {{"nonsense"}, 2, "", "quorvane-cli: unknown command 'nonsense'\n" + hint("")},
        {{"--nonsense"}, 2, "", "quorvane-cli: unknown option '--nonsense'\n" + hint("")},
        {{"help", "nonsense"}, 2, "", "quorvane-cli: unknown command 'nonsense'\n" + hint("")},
        {{"help", "info", "render"}, 2, "", "quorvane-cli: help takes one command\n" + hint("")},
        // One command's help, either way.
        {{"help", "render"}, 0, "Usage: quorvane-cli render FILE OUT [OPTIONS]\n", ""},
        {{"render", "--help"}, 0, "Usage: quorvane-cli render FILE OUT [OPTIONS]\n", ""},
        {{"hsv", "-h"}, 0, "Usage: quorvane-cli hsv IN OUT [OPTIONS]\n", ""},
        {{"batch", "hsv", "x", "--help"}, 0, "Usage: quorvane-cli batch COMMAND INPUT... ", ""},
        // Too few, too many, unknown options, a value missing.
        {{"info"}, 2, "", "quorvane-cli info: missing FILE\n" + hint("info")},
        {{"info", "a", "b"}, 2, "", "quorvane-cli info: unexpected argument 'b'\n" + hint("info")},
        {{"info", "a", "--scale", "1"},
         2,
         "",
         "quorvane-cli info: unknown option 'scale'\n" + hint("info")},
        {{"render", "a"}, 2, "", "quorvane-cli render: missing OUT\n" + hint("render")},
        {{"render", "a", "b", "c"},
         2,
         "",
         "quorvane-cli render: unexpected argument 'c'\n" + hint("render")},
        {{"render", "a", "b", "--scale"},
         2,
         "",
         "quorvane-cli render: missing value after '--scale'\n" + hint("render")},
        {{"hsv", "a"}, 2, "", "quorvane-cli hsv: missing OUT\n" + hint("hsv")},
        {{"crcb", "a", "b", "c"},
         2,
         "",
         "quorvane-cli crcb: unexpected argument 'c'\n" + hint("crcb")},
        {{"bw", "a", "b", "--min", "3"},
         2,
         "",
         "quorvane-cli bw: unknown option 'min'\n" + hint("bw")},
        {{"edge"}, 2, "", "quorvane-cli edge: missing IN\n" + hint("edge")},
        {{"head"}, 2, "", "quorvane-cli head: missing IN\n" + hint("head")},
        {{"head", "a", "b"}, 2, "", "quorvane-cli head: unexpected argument 'b'\n" + hint("head")},
        {{"head", "a", "--fit", "3x3"},
         2,
         "",
         "quorvane-cli head: unknown option 'fit'\n" + hint("head")},
        {{"head", "a", "--min"},
         2,
         "",
         "quorvane-cli head: missing value after '--min'\n" + hint("head")},
        {{"batch"}, 2, "", "quorvane-cli batch: missing COMMAND\n" + hint("batch")},
        {{"batch", "hsv"}, 2, "", "quorvane-cli batch: missing INPUT\n" + hint("batch")},
        {{"batch", "hsv", "--scale", "1", "x"},
         2,
         "",
         "quorvane-cli batch: unknown option 'scale'\n" + hint("batch")},
        {{"merge"}, 2, "", "quorvane-cli merge: missing RESULTS\n" + hint("merge")},
        {{"merge", "-j", "2", "x"},
         2,
         "",
         "quorvane-cli merge: unknown option 'j'\n" + hint("merge")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.words.join(' ').toStdString());
        const Outcome outcome = run(row.words);
        EXPECT_EQ(outcome.code, row.code);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test: it gives 0 or npos.
        EXPECT_EQ(outcome.out.rfind(row.outStart, 0), 0u) << outcome.out;
        // An empty start matches any text in the check above, so rows that expect no output need
        // this second one.
        if (row.outStart.empty()) {
            EXPECT_EQ(outcome.out, "");
        }
        EXPECT_EQ(outcome.err, row.err);
    }
}

TEST(CommandLine, TheHelpListsEveryCommandAndEachCommandsHelpItsOptions) {
    const std::string program = run({"--help"}).out;
    // The loop runs over the program's own command table, so a command added there is checked
    // without touching this test.
    for (const CliCommand& command : cliCommands()) {
        const std::string name(command.name);
        SCOPED_TRACE(name);
        // The line break and two spaces tie the match to the start of an entry, and the space
        // after the name keeps a longer name with the same beginning from passing for it.
        EXPECT_NE(program.find("\n  " + name + " "), std::string::npos);
        const Outcome own = run({QString::fromStdString(name), "--help"});
        // Both ways of asking for a command's help must give identical text.
        EXPECT_EQ(own.out, run({"help", QString::fromStdString(name)}).out);
        // A name of one letter is written with one dash and longer ones with two, as in -j and
        // --scale, followed by the name of the value.
        for (const CliOption& option : command.options)
            EXPECT_NE(own.out.find((option.name.size() == 1 ? "-" : "--") +
                                   std::string(option.name) + " " + std::string(option.valueName)),
                      std::string::npos)
                << own.out;
    }
}

TEST(CommandLine, TheManualPageHoldsEveryCommandAndOption) {
    const Outcome man = run({"--help-man"});
    // Nothing below makes sense without the page, so a failure stops here.
    ASSERT_EQ(man.code, 0);
    // The title macro has to be the very first thing in the output, ahead of any warning or blank
    // line.
    EXPECT_EQ(man.out.rfind(".TH QUORVANE-CLI 1 ", 0), 0u) << man.out;
    for (const CliCommand& command : cliCommands()) {
        // \fB switches roff to bold, so this finds the command where it is set as a term and not
        // where running text mentions it.
        EXPECT_NE(man.out.find("\\fB" + std::string(command.name) + " "), std::string::npos)
            << command.name;
        // Options are looked for in the whole page and not in the section of their command, so one
        // that several commands share is found wherever it stands.
        for (const CliOption& option : command.options) {
            // Every dash of an option is a minus sign to roff: --truth-skin is
            // typed as it reads.
            std::string term = option.name.size() == 1 ? "\\-" : "\\-\\-";
            // Each dash inside the name is escaped as well: truth-skin is looked for as
            // \-\-truth\-skin.
            for (const char c : option.name)
                term += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(man.out.find("\\fB" + term), std::string::npos) << term;
        }
    }
}

// Each rule's preset keys come from its bounds, with their ranges and
// defaults, in its help and in the manual; head's help and the manual give
// every score's numbers the same way.
TEST(CommandLine, EveryPresetKeyAndScoreNumberIsInTheHelpWithItsRange) {
    // The page is the same for every rule, so it is fetched once, while the help is fetched for
    // each command.
    const std::string man = run({"--help-man"}).out;
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        const std::string own =
            run({"help", QString::fromStdString(std::string(rule.command))}).out;
        for (const imaging::RuleBound& bound : rule.bounds) {
            // The key is searched with its quotes and colon, as it is typed in a preset; the bound
            // red becomes "red": with a space after it.
            const std::string key = "\"" + std::string(bound.keyInPreset()) + "\": ";
            SCOPED_TRACE(std::string(rule.command) + " " + key);
            EXPECT_NE(own.find(key), std::string::npos) << own;
            EXPECT_NE(man.find("\\fB" + key), std::string::npos);
        }
    }
    // The loop above looks only for keys. This entry is pinned in full so that the wording of the
    // range and the default is covered too.
    EXPECT_NE(man.find("\\fB\"radius\": N\\fR\nhalf width in pixels of the square the evidence is "
                       "averaged over; from 0 to 10, 0 unless given\n"),
              std::string::npos);
    const std::string head = run({"help", "head"}).out;
    // The program's own scores are walked, so a new one must document its numbers in both places.
    // The number minScore is looked for as minScore=N.
    for (const imaging::HeadScoreRow& row : detectors::programHeadScores())
        for (const imaging::ScoreNumber& number : row.numbers) {
            const std::string term = std::string(number.key) + "=N";
            EXPECT_NE(head.find(term), std::string::npos) << term;
            EXPECT_NE(man.find("\\fB" + term), std::string::npos) << term;
        }
    EXPECT_NE(man.find("(confidence per mille); from 0 to 1000, 600 unless given"),
              std::string::npos); // network's minScore
}

// A preset that cannot be used fails the command that was given it, one
// picture or a batch alike: its message, exit code 1, nothing written.
TEST(CommandLine, ABadPresetFailsEveryCommandAlike) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.json");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed JSON with a word where a number belongs, so it is the value that is refused and
    // not the syntax.
    file.write(R"({"bw": {"red": "dark"}})");
    file.close();
    // This file is never made; the second pass covers a preset that cannot be opened.
    const QString missing = dir.filePath("missing.json");
    const QString out = dir.filePath("out.png");

    for (const QString& preset : {bad, missing}) {
        // The plain command runs first and sets the message the other two have to repeat.
        const Outcome single = run({"bw", kPhoto, out, "--params", preset});
        EXPECT_EQ(single.code, 1);
        EXPECT_EQ(single.out, "");
        // Without this, three empty messages would count as alike.
        EXPECT_FALSE(single.err.empty());
        // The bad preset has only a bw section, yet head must refuse it too: a preset is checked
        // as a whole and not just in the part a command uses.
        for (const QStringList& words : {QStringList{"head", kPhoto, "--params", preset},
                                         QStringList{"batch", "bw", "--params", preset, "--out",
                                                     dir.filePath("results"), kPhoto}}) {
            SCOPED_TRACE(words.join(' ').toStdString());
            const Outcome outcome = run(words);
            EXPECT_EQ(outcome.code, 1);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, single.err);
        }
    }
    // Both passes use the same two names, so one check after the loop covers every run.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(dir.filePath("results")));
}

} // namespace
