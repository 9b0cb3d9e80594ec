#pragma once
// The commands a batch runs, as one table: each row says what the command
// reads, what it writes under --out, what its summary counts, which settings
// it takes, and the step that works one input into its result line. The
// batch's parser, its per-input work, its summary, the command line's help
// and the Python module's batch read the table, so a new batch command is
// one row and its step.

#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct BatchInput;
struct BatchOptions;
struct BatchSettings;
class MemoryLease;
class SourceFiles;

namespace jsonlines {
// What a batch's summary counts: pictures whose pixels a rule marks,
// pictures it does not mark (head, info), or videos (track, whose size per
// video is one frame's, so a sum of pixels would mean nothing).
enum class Counted { MarkedPictures, Pictures, Videos };
} // namespace jsonlines

// One input in hand: the run's settings, the files it reads (which no
// result replaces), where its result goes (empty: nowhere), and its share of
// the memory budget (none when it is not priced).
struct BatchStep {
    const BatchSettings& settings;
    const SourceFiles& sources;
    const BatchInput& input;
    QString out;
    MemoryLease* lease = nullptr;
};

struct BatchCommand {
    // The command's name; empty for the row of the rules' commands, which is
    // found by each rule's own command ("hsv", "bw" …).
    std::string_view name;
    // What a folder walk takes for it.
    enum class Reads { Pictures, Videos };
    Reads reads = Reads::Pictures;
    // What it writes under --out: nothing (--out is refused), the picture
    // its step returns, or the step's own JSON lines file (--format is refused).
    enum class Writes { Nothing, Pictures, JsonLines };
    Writes writes = Writes::Pictures;
    jsonlines::Counted counted = jsonlines::Counted::Pictures;
    // --score and --number choose its head search (BatchSettings::head, or
    // the following's request).
    bool scoresHeads = false;
    // --every and --skin set its following (BatchSettings::track).
    bool follows = false;
    // Works one input: puts its figures into `line` and returns the picture
    // to write when the row writes pictures. Raises the system's errors,
    // which fail the input's line.
    TBitmap (*step)(const BatchStep& step, QJsonObject& line) = nullptr;
    // What a run needs once before any input, beyond what every command
    // gets (the preset, the rule prepared): none, or this.
    void (*prepare)(BatchSettings& settings, const BatchOptions& options,
                    std::span<const imaging::PixelRule> rules,
                    std::span<const imaging::HeadScoreRow> scores) = nullptr;
    // --top, --faces and --marks list its heads in each line, judge them
    // against marked faces and write them as marks (BatchSettings::listHeads).
    bool judgesHeads = false;

    bool ofRules() const { return name.empty(); }
};

// The program's batch commands: info, head, track and the rules' row.
std::span<const BatchCommand> batchCommands();

// The row that runs `command`: a row's name, else a rule's command among
// `rules` (the rules' row). UsageError "unknown command 'X'" for neither.
const BatchCommand& batchCommand(const QString& command, std::span<const imaging::PixelRule> rules,
                                 std::span<const BatchCommand> batches = batchCommands());

// The named rows' names in words: "info, head, track", or of the rows
// `which` keeps only ("head or track" with `last` " or ").
std::string batchCommandNames(std::span<const BatchCommand> batches,
                              bool (*which)(const BatchCommand&) = nullptr,
                              std::string_view last = ", ");

namespace jsonlines {
// What a summary of lines of `command` counts: its row's; a rule's command
// or a name no row has counts marked pictures.
Counted countedFor(const QString& command, std::span<const BatchCommand> batches = batchCommands());
} // namespace jsonlines
