/*
 * Reads a parsed call's options into typed settings, throwing UsageError for a word it cannot
 * read. For batch, parseBatch takes the first argument as the command and the others as inputs,
 * collects the text options through given(), converts -j, --memory and --shard here, and hands the
 * whole to batchSettingsOf. groupingOf and truthSkinOf serve callers that want just those
 * settings.
 */
#include "cli/CommandOptions.h"

#include <QCommandLineParser>

namespace {

int parseJobs(const QString& text) {
    bool ok = false;
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 1 || jobs > 1024) throw UsageError("-j needs a whole number from 1 to 1024");
    return jobs;
}

// A text that does not split into exactly two parts leaves both flags false, so "3" and "1/2/3"
// meet the same error as "5/4", while "4/4" passes as the last part. The options are written only
// after every test has passed.
void parseShard(const QString& text, BatchOptions& options) {
    const QStringList parts = text.split('/');
    bool okShard = false, okShards = false;
    const int shard = parts.size() == 2 ? parts[0].toInt(&okShard) : 0;
    const int shards = parts.size() == 2 ? parts[1].toInt(&okShards) : 0;
    if (!okShard || !okShards || shards < 1 || shard < 1 || shard > shards)
        throw UsageError("--shard needs I/N with 1 <= I <= N, such as 1/4");
    options.shard = shard;
    options.shards = shards;
}

std::int64_t parseMemory(const QString& text) {
    bool ok = false;
    const qint64 mib = text.toLongLong(&ok);
    if (!ok || mib < 1 || mib > (qint64(1) << 30))
        throw UsageError("--memory needs a whole number of MiB, at least 1");
    // The shift turns MiB into bytes: 512 becomes 536870912. The cap of 2^30 MiB above keeps the
    // result within 2^50, so it cannot overflow.
    return std::int64_t(mib) << 20;
}

bool takes(const CliCall& call, std::string_view option) {
    for (const CliOption& own : call.command.options)
        if (own.name == option) return true;
    return false;
}

// The option's value when the command takes it and it is given.
std::optional<QString> given(const CliCall& call, std::string_view option) {
    // takes() comes first because QCommandLineParser warns when asked about an option it has no
    // definition for, and optionsOf asks for options that some commands do not declare.
    if (!takes(call, option) || !call.isSet(option)) return std::nullopt;
    return call.value(option);
}

} // namespace

std::string optionWord(std::string_view key) {
    return (key.size() == 1 ? "-" : "--") + std::string(key);
}

BatchOptions optionsOf(const CliCall& call) {
    BatchOptions options;
    options.out = given(call, "out");
    options.format = given(call, "format");
    options.params = given(call, "params");
    options.truth = given(call, "truth");
    options.truthSkin = given(call, "truth-skin");
    options.results = given(call, "results");
    options.groupBy = given(call, "group-by");
    options.groups = given(call, "groups");
    options.score = given(call, "score");
    if (takes(call, "number")) options.numbers = call.values("number");
    options.every = given(call, "every");
    options.skin = given(call, "skin");
    options.faces = given(call, "faces");
    options.marks = given(call, "marks");
    options.top = given(call, "top");
    return options;
}

BatchSettings parseBatch(const CliCall& call) {
    QStringList positional = call.arguments;
    BatchOptions options = optionsOf(call);
    // takeFirst needs a non-empty list; the row's "COMMAND INPUT..." makes checkArguments refuse
    // fewer than two words before this runs.
    options.command = positional.takeFirst();
    options.inputs = positional;
    // An unknown command is the first thing wrong with a command line.
    batchCommand(options.command, call.rules, call.batches);
    if (call.isSet("j")) options.jobs = parseJobs(call.value("j"));
    if (call.isSet("memory")) options.memoryBudget = parseMemory(call.value("memory"));
    if (call.isSet("shard")) parseShard(call.value("shard"), options);
    return batchSettingsOf(options, call.rules, call.scores, call.batches);
}

std::optional<Grouping> groupingOf(const CliCall& call, bool hasTruth) {
    return groupingOf(given(call, "group-by"), given(call, "groups"), hasTruth);
}

imaging::TruthSkin truthSkinOf(const CliCall& call) {
    if (!call.isSet("truth-skin")) return imaging::TruthSkin::NonBlack;
    const QString skin = call.value("truth-skin");
    if (skin == "black") return imaging::TruthSkin::Black;
    if (skin != "non-black")
        throw UsageError("--truth-skin takes black or non-black, not " + skin.toStdString());
    return imaging::TruthSkin::NonBlack;
}
