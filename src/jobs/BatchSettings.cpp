#include "cli/BatchSettings.h"

#include "imaging/PixelKernels.h"
#include "pictures/PictureFile.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace {

int parseJobs(const QString& text) {
    bool ok = false;
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 1 || jobs > 1024) throw UsageError("-j needs a whole number from 1 to 1024");
    return jobs;
}

void parseShard(const QString& text, BatchSettings& settings) {
    const QStringList parts = text.split('/');
    bool okShard = false, okShards = false;
    const int shard = parts.size() == 2 ? parts[0].toInt(&okShard) : 0;
    const int shards = parts.size() == 2 ? parts[1].toInt(&okShards) : 0;
    if (!okShard || !okShards || shards < 1 || shard < 1 || shard > shards)
        throw UsageError("--shard needs I/N with 1 <= I <= N, such as 1/4");
    settings.shard = shard;
    settings.shards = shards;
}

// A quarter of the machine's memory: room for the pictures in flight that
// leaves the rest of the machine its own.
std::int64_t defaultMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::int64_t(1) << 30;
    return std::int64_t(pages) * pageSize / 4;
}

std::int64_t parseMemory(const QString& text) {
    bool ok = false;
    const qint64 mib = text.toLongLong(&ok);
    if (!ok || mib < 1 || mib > (qint64(1) << 30))
        throw UsageError("--memory needs a whole number of MiB, at least 1");
    return std::int64_t(mib) << 20;
}

} // namespace

BatchSettings parseBatch(const CliCall& call) {
    const std::span<const imaging::PixelRule> rules = call.rules;
    QStringList positional = call.arguments;
    const QString command = positional.takeFirst();
    BatchSettings settings;
    settings.commandName = command;
    if (command == "info") {
        settings.command = BatchSettings::Command::Info;
    } else if (command == "head") {
        settings.command = BatchSettings::Command::Head;
    } else if (command == "track") {
        settings.command = BatchSettings::Command::Track;
    } else {
        settings.rule = findRule(rules, command.toStdString());
        if (!settings.rule) throw UsageError("unknown command '" + command.toStdString() + "'");
    }
    settings.inputs = positional;

    settings.jobsGiven = call.isSet("j");
    settings.jobs = settings.jobsGiven ? parseJobs(call.value("j"))
                                       : std::max(1, int(std::thread::hardware_concurrency()));
    settings.memoryBudget =
        call.isSet("memory") ? parseMemory(call.value("memory")) : defaultMemoryBudget();
    if (call.isSet("shard")) parseShard(call.value("shard"), settings);
    settings.outDir = call.value("out");
    if (call.isSet("out") && settings.outDir.isEmpty()) throw UsageError("--out needs a folder");
    if (settings.command == BatchSettings::Command::Info && call.isSet("out"))
        throw UsageError("info writes no pictures: --out does not apply");
    if (call.isSet("format")) {
        settings.format = call.value("format").toLower();
        const QStringList written = extensionsFor(FormatUse::Written);
        if (!written.contains(settings.format))
            throw UsageError("--format needs " + inWords(written).toStdString());
    }
    settings.truth = call.value("truth");
    if (call.isSet("truth") && settings.command != BatchSettings::Command::Rule)
        throw UsageError("--truth needs a rule's command (" + command.toStdString() +
                         " marks no pixels)");
    if (call.isSet("truth-skin")) {
        const QString skin = call.value("truth-skin");
        if (skin == "black")
            settings.truthSkin = imaging::TruthSkin::Black;
        else if (skin != "non-black")
            throw UsageError("--truth-skin needs black or non-black");
        if (!call.isSet("truth")) throw UsageError("--truth-skin needs --truth");
    }
    settings.grouping = groupingOf(call, call.isSet("truth"));
    // A preset that cannot be used fails the batch before any picture, as it
    // fails a single command: with its message, exit code 1.
    settings.preset = call.isSet("params")
                          ? presets::loadPresetFile(call.value("params"), rules, call.scores)
                          : presets::defaultPreset(rules);
    const bool heads = settings.command == BatchSettings::Command::Head ||
                       settings.command == BatchSettings::Command::Track;
    for (const char* option : {"score", "number"})
        if (!heads && call.isSet(option))
            throw UsageError(std::string("--") + option + " needs head or track");
    for (const char* option : {"every", "skin"})
        if (settings.command != BatchSettings::Command::Track && call.isSet(option))
            throw UsageError(std::string("--") + option + " needs track");
    if (settings.command == BatchSettings::Command::Track) {
        // Each video's frame lines go under --out as JSON lines.
        if (call.isSet("format"))
            throw UsageError("track writes JSON lines: --format does not apply");
        settings.format = QStringLiteral("jsonl");
        settings.track = trackSettingsOf(call, settings.preset);
        // The decoders on one thread each: the videos share the cores.
        settings.track->decoderThreads = 1;
    } else if (settings.command == BatchSettings::Command::Head) {
        settings.head = headRequestOf(settings.preset, call.scores);
        chooseHeadScore(*settings.head, call.value("score"), call.values("number"), call.scores);
    }
    if (const imaging::HeadRequest* request = settings.headRequest()) {
        settings.preset.headScore = std::string(request->row->name);
        settings.preset.headNumbers = request->numbers;
    }
    if (settings.rule)
        settings.prepared.emplace(*settings.rule,
                                  presets::boundsOf(settings.preset, *settings.rule),
                                  imaging::pixelKernels());
    settings.resultsPath = call.value("results");
    return settings;
}
