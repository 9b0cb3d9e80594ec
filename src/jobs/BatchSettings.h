#pragma once
// A batch as its command line asks for it: the command, the preset, where the
// results go, and how the work is spread.

#include "cli/Commands.h"
#include "cli/Groups.h"
#include "cli/Track.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "presets/Preset.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct BatchSettings {
    enum class Command { Info, Rule, Head, Track };
    Command command = Command::Rule;
    QString commandName;
    const imaging::PixelRule* rule = nullptr;
    presets::Preset preset;
    // The rule with the preset's bounds worked out once for the whole run;
    // every thread runs it.
    std::optional<imaging::PreparedRule> prepared;
    // head: the score and its numbers, from the preset and the command line;
    // track's are in its settings. The preset holds them too, so the run's
    // digest tells them.
    std::optional<imaging::HeadRequest> head;
    std::optional<TrackSettings> track;
    QString outDir;
    QString format = QStringLiteral("png");
    QString truth;
    imaging::TruthSkin truthSkin = imaging::TruthSkin::NonBlack;
    // Under --truth, the groups each line is put in for the summary's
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

// The options and arguments as the command's row in the command table
// declares them (cli/Commands.cpp), checked and read: UsageError for words
// that are wrong, the preset's own error for a --params file it cannot use.
BatchSettings parseBatch(const CliCall& call);
