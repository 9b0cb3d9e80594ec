// merge: the result lines of the shards of one batch joined into the table
// the whole batch gives. Everything read from the files is checked before it
// is used: the lines are a batch's, every shard of one run is there once,
// every index is within the run, and the figures are numbers a batch writes.
#include "cli/Merge.h"

#include "cli/Batch.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/ResultsOutput.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>

#include <map>
#include <optional>

namespace {

// A line of a batch is a few hundred bytes; a longer one is no batch's.
constexpr qint64 kMaxLineBytes = 1 << 20;

// The most inputs a run can have: every index must be exact as a double.
constexpr std::int64_t kMaxInputs = jsonlines::kMaxCount;

// Never returns, so the code after a failed check may rely on what was checked, such as reading an
// optional found to be filled.
[[noreturn]] void refuse(const std::string& message) {
    throw MergeError{message};
}

// One shard's part: "I/N" read and checked.
struct ShardName {
    // The default 1/1 stands for an unsharded batch, which is its own only shard.
    std::int64_t shard = 1, shards = 1;
    // Orders by shard first, then by shards, so the summaries of one run sort as 1/N, 2/N and on.
    friend auto operator<=>(const ShardName&, const ShardName&) = default;
    std::string text() const { return std::to_string(shard) + "/" + std::to_string(shards); }
};

// A missing value is the whole run, 1/1; a present one must be two numbers with 1 <= I <= N. "2/3"
// gives {2, 3}, while "0/3", "4/3" and "1/2/3" give nullopt. A value that is no string reads as
// empty text, which splits into one part and is refused too.
std::optional<ShardName> parseShard(const QJsonValue& value) {
    if (value.isUndefined()) return ShardName{};
    const QStringList parts = value.toString().split('/');
    if (parts.size() != 2) return std::nullopt;
    bool okShard = false, okShards = false;
    const qint64 shard = parts[0].toLongLong(&okShard), shards = parts[1].toLongLong(&okShards);
    if (!okShard || !okShards || shards < 1 || shard < 1 || shard > shards || shards > kMaxInputs)
        return std::nullopt;
    return ShardName{shard, shards};
}

// A result line kept with its shard and its place in the files, so that the checks made after
// reading can still name it.
struct Line {
    QJsonObject object;
    ShardName shard;
    std::string where;
};

// What the files hold, read and checked line by line.
class Shards {
public:
    void read(const QString& path) {
        files::InputFile input(path);
        QFile file;
        // The QFile takes over the descriptor released by the input and closes it when it goes out
        // of scope.
        if (!file.open(input.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {files::messageName(path)}));
        read(file, files::messageName(path));
        // A read error ends the loop in the other read just as the end of the file does, so only
        // this test tells a broken read from a complete one.
        if (file.error() != QFileDevice::NoError)
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {files::messageName(path)}));
    }

    // Shared by files and by texts in memory. Reading may be repeated for several sources: the
    // line number starts again for each, while the lines and summaries gather in the members.
    void read(QIODevice& device, const std::string& name) {
        std::int64_t number = 0;
        while (!device.atEnd()) {
            // The extra byte leaves room for the newline after a line of exactly kMaxLineBytes; a
            // read that fills it without a newline is an overlong line. The limit also bounds the
            // memory one line can take.
            const QByteArray text = device.readLine(kMaxLineBytes + 1);
            ++number;
            const std::string where = name + ":" + std::to_string(number);
            if (text.size() > kMaxLineBytes && !text.endsWith('\n'))
                refuse(where + " is longer than a line of a batch's results can be");
            if (text.isEmpty()) break; // a read error: the caller says so
            const QByteArray trimmed = text.trimmed();
            // Blank lines are skipped but already counted, so the numbers in messages match the
            // file.
            if (trimmed.isEmpty()) continue;
            const QJsonDocument document = QJsonDocument::fromJson(trimmed);
            if (!document.isObject()) refuse(where + " is not a JSON object");
            readObject(document.object(), where);
        }
    }

    // The lines in input order, after every check across the files.
    std::vector<QJsonObject> lines(std::int64_t& inputs, QString& run, QString& command) const {
        // readObject sets m_inputs and m_run before it stores a summary, so with one stored both
        // hold a value below.
        if (m_summaries.empty()) refuse("No summary in the results: a shard did not finish");
        inputs = *m_inputs;
        run = *m_run;
        command = m_command;
        // Every part of the run, once: the summaries, in order, are 1/N, 2/N …
        const std::int64_t shards = m_summaries.begin()->first.shards;
        std::int64_t expected = 1;
        // Stops at the first gap: with 1/3 and 3/3 read, expected stays at 2 and the message names
        // shard 2/3. With all three read it ends at 4, above shards.
        for (const auto& [shard, where] : m_summaries) {
            if (shard.shard != expected) break;
            ++expected;
        }
        if (expected <= shards)
            refuse("The results hold no shard " + ShardName{expected, shards}.text() +
                   " of the run: a shard is missing or did not finish");
        std::vector<QJsonObject> ordered;
        // The map is sorted by index, so walking it gives input order whatever order the files
        // came in.
        for (const auto& [index, line] : m_lines) {
            // Repeats the check in readObject for lines read before the first summary, when the
            // number of inputs was not yet known.
            if (index >= inputs)
                refuse(line.where + ": input " + std::to_string(index) + " of a run of " +
                       std::to_string(inputs) + " inputs");
            // The whole name is compared, so a line of shard 1/2 is refused in a run of three
            // shards.
            if (!m_summaries.contains(line.shard))
                refuse(line.where + " belongs to shard " + line.shard.text() +
                       ", whose summary is not in the results");
            // Inputs are dealt out in turn: with three shards, input 7 has remainder 1 and so
            // belongs to shard 2/3.
            if (index % line.shard.shards != line.shard.shard - 1)
                refuse(line.where + ": input " + std::to_string(index) + " is not in shard " +
                       line.shard.text());
            ordered.push_back(line.object);
        }
        if (std::int64_t(m_lines.size()) != inputs)
            refuse("The results hold " + std::to_string(m_lines.size()) + " of " +
                   std::to_string(inputs) + " inputs: a shard is missing or did not finish");
        return ordered;
    }

private:
    // The first run seen, in a line or a summary, becomes the one the rest must match. A result
    // line may lack it; readObject refuses a summary that does.
    void sameRun(const QJsonObject& object, const std::string& where) {
        const QJsonValue run = object.value(jsonlines::kRun);
        if (run.isUndefined()) return;
        if (!run.isString()) refuse(where + " has a run that is no text");
        if (!m_run) {
            m_run = run.toString();
        } else if (*m_run != run.toString()) {
            refuse(where + " is of another run (" + files::messageName(run.toString()) + ", not " +
                   files::messageName(*m_run) + ")");
        }
    }

    // Sorts an object into summary or result line and checks it against what was read before. It
    // takes its own copy, as the shard's keys are removed before storing.
    void readObject(QJsonObject object, const std::string& where) {
        if (object.contains(jsonlines::kSummary)) {
            // A summary that is no object turns into an empty one here, and the missing run then
            // refuses it.
            const QJsonObject summary = object.value(jsonlines::kSummary).toObject();
            if (!summary.contains(jsonlines::kRun))
                refuse(where + ": a summary without the run it belongs to (from an older "
                               "batch, or not a batch's)");
            sameRun(summary, where);
            const std::optional<std::int64_t> count =
                jsonlines::wholeNumber(summary, jsonlines::kInputs, kMaxInputs);
            if (!count) refuse(where + ": a summary without a whole number of inputs");
            if (m_inputs && *m_inputs != *count)
                refuse(where + ": a summary of another run (" + std::to_string(*count) +
                       " inputs, not " + std::to_string(*m_inputs) + ")");
            m_inputs = count;
            const std::optional<ShardName> shard = parseShard(summary.value(jsonlines::kShard));
            if (!shard) refuse(where + ": a summary whose shard is not I/N");
            // Comparing with one stored summary is enough, since each was held to the same number
            // of shards as it came in.
            if (!m_summaries.empty() && m_summaries.begin()->first.shards != shard->shards)
                refuse(where + ": shard " + shard->text() + " of a run in " +
                       std::to_string(m_summaries.begin()->first.shards) + " shards");
            // emplace leaves an existing entry alone and returns false for it, which is how a
            // repeated shard shows.
            if (!m_summaries.emplace(*shard, where).second)
                refuse(where + ": shard " + shard->text() + " is there twice");
            m_command = summary.value(jsonlines::kCommand).toString();
            return;
        }
        // Indexes count from 0, so the largest is one below the most inputs.
        const std::optional<std::int64_t> index =
            jsonlines::wholeNumber(object, jsonlines::kIndex, kMaxInputs - 1);
        if (!index)
            refuse(where + " has no index that is a whole number: not a line of a batch's "
                           "results");
        if (m_inputs && *index >= *m_inputs)
            refuse(where + ": input " + std::to_string(*index) + " of a run of " +
                   std::to_string(*m_inputs) + " inputs");
        // Checked while the line's place is at hand; the adding up in table could no longer name
        // it.
        if (const std::optional<std::string> figure = jsonlines::badFigure(object))
            refuse(where + ": \"" + *figure + "\" is not a figure a batch writes");
        sameRun(object, where);
        const std::optional<ShardName> shard = parseShard(object.value(jsonlines::kShard));
        if (!shard) refuse(where + ": a line whose shard is not I/N");
        // The shard's bookkeeping goes: the merged table is the whole run's.
        object.remove(jsonlines::kRun);
        object.remove(jsonlines::kShard);
        // Also catches a results file given twice, at its first repeated line.
        if (!m_lines.emplace(*index, Line{object, *shard, where}).second)
            refuse(where + ": input " + std::to_string(*index) + " is there twice");
    }

    // Keyed by the input's index in the whole run.
    std::map<std::int64_t, Line> m_lines;
    // Maps each shard whose summary was read to the place of that summary.
    std::map<ShardName, std::string> m_summaries;
    // Empty until the first summary; later summaries must agree with it.
    std::optional<std::int64_t> m_inputs;
    std::optional<QString> m_run;
    QString m_command;
};

// The lines in input order and their summary, once every check has passed:
// a table is made only when it adds up.
MergedTable table(const Shards& shards) {
    MergedTable merged;
    std::int64_t inputs = 0;
    QString run, command;
    // Has to come first: it makes the checks across files and fills inputs, run and command for
    // the steps below.
    merged.lines = shards.lines(inputs, run, command);
    // The totals are added up anew from the lines; the shards' own summaries serve only for
    // checking and for the run's details.
    jsonlines::Summary summary;
    for (const QJsonObject& line : merged.lines)
        if (!summary.add(line)) refuse("The results' totals are too large to add up");
    merged.summary = summary.toJson(inputs, jsonlines::countedFor(command));
    if (!command.isEmpty()) merged.summary[jsonlines::kCommand] = command;
    merged.summary[jsonlines::kRun] = run;
    merged.anyFailed = summary.anyFailed();
    return merged;
}

} // namespace

// Same path as runMerge without files; a MergeError goes on to the caller.
MergedTable mergeResults(const std::vector<std::pair<std::string, QByteArray>>& texts) {
    Shards shards;
    for (const auto& [name, text] : texts) {
        // QBuffer works on the array it points to and wants it writable, so it gets a copy that
        // outlives it.
        QByteArray bytes = text;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        shards.read(buffer, name);
    }
    return table(shards);
}

int runMerge(const CliCall& call) {
    const QString resultsPath = call.value("results");
    // The merged table never replaces one of the files it is made of.
    SourceFiles sources;
    for (const QString& path : call.arguments)
        sources.add(path);
    if (!resultsPath.isEmpty()) sources.refuseOutput(resultsPath);

    MergedTable merged;
    // Only a refusal of the content is reported here; a file that cannot be opened or read raises
    // EFOpenError, which passes through to the caller.
    try {
        Shards shards;
        for (const QString& path : call.arguments)
            shards.read(path);
        merged = table(shards);
    } catch (const MergeError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return 1;
    }
    // Made only after the table has passed, so a refused merge never gets as far as the output.
    ResultsOutput results(resultsPath);
    for (const QJsonObject& line : merged.lines)
        if (!results.writeLine(line)) break;
    results.writeLine(QJsonObject{{jsonlines::kSummary, merged.summary}});
    results.finish();
    // A complete merge still returns 1 when a picture in it failed.
    return merged.anyFailed ? 1 : 0;
}
