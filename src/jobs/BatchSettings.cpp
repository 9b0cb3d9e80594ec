/*
 * Turns the options of a batch into settings, stopping at the first value that does not fit the
 * command. The command's row is looked up first because nearly every later check asks what that
 * row can do. The preset is loaded next, then the command's own hook runs, and only then are the
 * head score written into the preset and the rule prepared from it. Each of these steps reads what
 * the one before left in the settings, so their order matters.
 */
#include "jobs/BatchSettings.h"

#include "imaging/PixelKernels.h"
#include "jobs/PictureSteps.h"
#include "jobs/UsageError.h"
#include "pictures/PictureFile.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace {

// A quarter of the machine's memory: room for the pictures in flight that
// leaves the rest of the machine its own.
std::int64_t defaultMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the budget is then 1 GiB.
    if (pages <= 0 || pageSize <= 0) return std::int64_t(1) << 30;
    // Widened before the multiplication, so the product is not computed in a narrower long.
    return std::int64_t(pages) * pageSize / 4;
}

} // namespace

// The settings keep pointers to the command's row and the rule, not copies, so the tables passed
// in must outlive them.
BatchSettings batchSettingsOf(const BatchOptions& options,
                              std::span<const imaging::PixelRule> rules,
                              std::span<const imaging::HeadScoreRow> scores,
                              std::span<const BatchCommand> batches) {
    BatchSettings settings;
    settings.commandName = options.command;
    settings.command = &batchCommand(options.command, rules, batches);
    const BatchCommand& command = *settings.command;
    const std::string name = options.command.toStdString();
    if (command.ofRules()) settings.rule = findRule(rules, name);
    settings.inputs = options.inputs;

    settings.jobsGiven = options.jobs.has_value();
    // hardware_concurrency may return 0 when the number of cores is unknown; one thread is the
    // least.
    settings.jobs = options.jobs.value_or(std::max(1, int(std::thread::hardware_concurrency())));
    settings.memoryBudget = options.memoryBudget.value_or(defaultMemoryBudget());
    settings.shard = options.shard;
    settings.shards = options.shards;
    settings.outDir = options.out.value_or(QString());
    // An empty folder name is refused because an empty outDir already means that none was given.
    if (options.out && settings.outDir.isEmpty()) throw UsageError("{out} needs a folder");
    if (command.writes == BatchCommand::Writes::Nothing && options.out)
        throw UsageError(name + " writes no pictures: {out} does not apply");
    if (options.format) {
        // Lowered before the comparison, so "PNG" is looked up and kept as "png".
        settings.format = options.format->toLower();
        const QStringList written = extensionsFor(FormatUse::Written);
        if (!written.contains(settings.format))
            throw UsageError("{format} needs " + inWords(written).toStdString());
    }
    settings.truth = options.truth.value_or(QString());
    if (options.truth && !command.ofRules())
        throw UsageError("{truth} needs a rule's command (" + name + " marks no pixels)");
    if (options.truthSkin) {
        // "non-black" needs no assignment, being the default of the settings; any third word is
        // refused.
        if (*options.truthSkin == "black")
            settings.truthSkin = imaging::TruthSkin::Black;
        else if (*options.truthSkin != "non-black")
            throw UsageError("{truth-skin} needs black or non-black");
        if (!options.truth) throw UsageError("{truth-skin} needs {truth}");
    }
    // Each key is paired with whether it was given, and the first one given ends the batch. The
    // message lists the commands that would accept it from the table, so a new row with
    // judgesHeads set appears there by itself.
    if (!command.judgesHeads)
        for (const auto& [key, given] : {std::pair{"faces", options.faces.has_value()},
                                         std::pair{"marks", options.marks.has_value()},
                                         std::pair{"top", options.top.has_value()}})
            if (given)
                throw UsageError(
                    "{" + std::string(key) + "} needs " +
                    batchCommandNames(
                        batches, [](const BatchCommand& c) { return c.judgesHeads; }, " or "));
    settings.facesPath = options.faces.value_or(QString());
    settings.marksPath = options.marks.value_or(QString());
    if (options.faces && settings.facesPath.isEmpty())
        throw UsageError("{faces} needs a truth file");
    if (options.marks && settings.marksPath.isEmpty())
        throw UsageError("{marks} needs a file to write");
    settings.listHeads = options.faces || options.marks || options.top;
    // Either kind of truth, masks or faces, counts as something to group by.
    settings.grouping = groupingOf(options.groupBy, options.groups,
                                   options.truth.has_value() || options.faces.has_value());
    // A preset that cannot be used fails the batch before any picture, as it
    // fails a single command: with its message, exit code 1.
    settings.preset = options.params ? presets::loadPresetFile(*options.params, rules, scores)
                                     : presets::defaultPreset(rules);
    if (!command.scoresHeads)
        for (const auto& [key, given] : {std::pair{"score", options.score.has_value()},
                                         std::pair{"number", !options.numbers.isEmpty()}})
            if (given)
                throw UsageError(
                    "{" + std::string(key) + "} needs " +
                    batchCommandNames(
                        batches, [](const BatchCommand& c) { return c.scoresHeads; }, " or "));
    if (!command.follows)
        for (const auto& [key, given] : {std::pair{"every", options.every.has_value()},
                                         std::pair{"skin", options.skin.has_value()}})
            if (given)
                throw UsageError(
                    "{" + std::string(key) + "} needs " +
                    batchCommandNames(
                        batches, [](const BatchCommand& c) { return c.follows; }, " or "));
    // The format must become "jsonl" here, as the settings otherwise still hold their default
    // "png".
    if (command.writes == BatchCommand::Writes::JsonLines) {
        // Each input's lines go under --out as JSON lines.
        if (options.format) throw UsageError(name + " writes JSON lines: {format} does not apply");
        settings.format = QStringLiteral("jsonl");
    }
    // Nothing else in this function sets `head` or `track`, so a head request can only come from
    // this hook. It runs after the preset is loaded, so it can start from the preset's values.
    if (command.prepare) command.prepare(settings, options, rules, scores);
    // The request replaces the score and numbers the preset came with, so the preset describes
    // what really runs.
    if (const imaging::HeadRequest* request = settings.headRequest()) {
        settings.preset.headScore = std::string(request->row->name);
        settings.preset.headNumbers = request->numbers;
    }
    // Comes last because it takes the bounds from the finished preset; a command without a rule
    // leaves `prepared` empty.
    if (settings.rule)
        settings.prepared.emplace(*settings.rule,
                                  presets::boundsOf(settings.preset, *settings.rule),
                                  imaging::pixelKernels());
    settings.resultsPath = options.results.value_or(QString());
    return settings;
}
