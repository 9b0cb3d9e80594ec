#pragma once
// A batch as a front end asks for it (BatchOptions: quorvane-cli parses its
// words into it, the Python module fills it from keyword arguments), and as
// it runs (BatchSettings: the command's row, the preset, where the results
// go, how the work is spread), made from the options by one function that
// both front ends call.

#include "detectors/ProgramHeadScores.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "jobs/BatchCommands.h"
#include "jobs/Groups.h"
#include "jobs/HeadJudging.h"
#include "jobs/Track.h"
#include "presets/Preset.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What a batch is asked. Numbers a front end reads itself are numbers; the
// settings whose values both front ends take as words (and refuse alike)
// are the words as given, none when not given.
struct BatchOptions {
    QString command;
    QStringList inputs;
    std::optional<int> jobs;                  // threads; none: every core
    std::optional<std::int64_t> memoryBudget; // bytes; none: a quarter of the machine's
    int shard = 1, shards = 1;
    std::optional<QString> out, format, params, truth, truthSkin, results;
    std::optional<QString> groupBy, groups; // the breakdown by group
    // head and track: the score and its numbers, KEY=VALUE each, in order.
    std::optional<QString> score;
    QStringList numbers;
    // track: every Nth frame, the rule whose share each frame reports.
    std::optional<QString> every, skin;
    // head: the truth file its heads are judged against, the file its heads
    // are written to as marks, and the K best heads each line lists.
    std::optional<QString> faces, marks, top;
};

struct BatchSettings {
    const BatchCommand* command = nullptr;
    QString commandName;
    const imaging::PixelRule* rule = nullptr; // the rules' row: the rule named
    presets::Preset preset;
    // The rule with the preset's bounds worked out once for the whole run;
    // every thread runs it.
    std::optional<imaging::PreparedRule> prepared;
    // head: the score and its numbers, from the preset and the options;
    // track's are in its settings. The preset holds them too, so the run's
    // digest tells them.
    std::optional<imaging::HeadRequest> head;
    std::optional<TrackSettings> track;
    // head with faces: the truth file, whose marks of the inputs are read
    // once the inputs are known (`faces`); every line judges its heads.
    QString facesPath;
    std::optional<FacesOfInputs> faces;
    // head with marks: the file the heads are written to as marks.
    QString marksPath;
    // head: whether lines list every head (top, faces or marks given).
    bool listHeads = false;
    QString outDir;
    QString format = QStringLiteral("png");
    QString truth;
    imaging::TruthSkin truthSkin = imaging::TruthSkin::NonBlack;
    // Under truth (or faces), the groups each line is put in for the summary's
    // breakdown.
    std::optional<Grouping> grouping;
    QString resultsPath; // empty: stdout
    int jobs = 1;
    bool jobsGiven = false;
    int shard = 1, shards = 1;
    // Bytes the pictures in flight may take together.
    std::int64_t memoryBudget = 0;
    QStringList inputs;

    // The head request of head or track, wherever it is kept; none for the
    // other commands.
    const imaging::HeadRequest* headRequest() const {
        return track ? &track->request : head ? &*head : nullptr;
    }
};

// The options checked and worked out: UsageError for values that are wrong
// (naming the settings by key, jobs/UsageError.h), the preset's own error for
// a params file it cannot use. The command is looked up among `batches`, its
// rule among `rules`, the head score among `scores`.
BatchSettings
batchSettingsOf(const BatchOptions& options,
                std::span<const imaging::PixelRule> rules = imaging::pixelRules(),
                std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores(),
                std::span<const BatchCommand> batches = batchCommands());
