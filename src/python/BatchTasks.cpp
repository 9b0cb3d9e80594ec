#include "python/BatchTasks.h"

#include "base/Exceptions.h"
#include "cli/BatchSettings.h"
#include "cli/Commands.h"
#include "cli/JsonLines.h"
#include "cli/PictureSteps.h"
#include "cli/PictureWork.h"
#include "cli/RunDigest.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelRules.h"

#include <QCommandLineParser>
#include <QJsonDocument>

#include <algorithm>

namespace python {

namespace {

// The batch's settings as its command-line row reads them, through the same
// parser set-up and the same parseBatch.
BatchSettings settingsOf(const QStringList& words) {
    const auto commands = cliCommands();
    const auto batch = std::find_if(commands.begin(), commands.end(),
                                    [](const CliCommand& c) { return c.name == "batch"; });
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const CliOption& option : batch->options) {
        const QString name = QString::fromLatin1(option.name.data(), qsizetype(option.name.size()));
        if (option.valueName.empty())
            parser.addOption(QCommandLineOption(name));
        else
            parser.addOption(QCommandLineOption(
                name, {},
                QString::fromLatin1(option.valueName.data(), qsizetype(option.valueName.size()))));
    }
    if (!parser.parse(QStringList{"batch"} + words))
        throw UsageError(parser.errorText().toStdString());
    const CliCall call(*batch, parser, imaging::pixelRules());
    if (call.arguments.size() < 2)
        throw UsageError(call.arguments.isEmpty() ? "missing COMMAND" : "missing INPUT");
    return parseBatch(call);
}

// The results the tasks' inputs write under --out, whose temporary files a
// killed worker leaves beside them.
void removeLeftovers(const BatchSettings& settings, const std::vector<BatchTask>& tasks) {
    if (settings.outDir.isEmpty()) return;
    QStringList outputs;
    for (const BatchTask& task : tasks)
        if (task.input.error.isEmpty()) outputs << outputPath(settings, task.input);
    files::AtomicFile::removeLeftovers(outputs);
}

} // namespace

BatchPlan planBatch(const QStringList& words) {
    const BatchSettings settings = settingsOf(words);
    BatchPlan plan;
    plan.command = settings.commandName;
    // The inputs and the refusals a batch makes before any work, as the
    // batch makes them.
    plan.inputs = planInputs(settings).inputs;
    plan.run = runId(settings, imaging::pixelRules(), plan.inputs);
    return plan;
}

std::vector<QByteArray> runBatchTask(const QStringList& words,
                                     const std::vector<BatchTask>& tasks) {
    const BatchSettings settings = settingsOf(words);
    removeLeftovers(settings, tasks);
    // The task's own inputs and masks: a result that would replace one fails
    // in its line (the whole run's were refused by the plan).
    SourceFiles sources;
    for (const BatchTask& task : tasks)
        addSources(settings, task.input, sources);
    std::vector<QByteArray> lines;
    lines.reserve(tasks.size());
    for (const BatchTask& task : tasks)
        lines.push_back(QJsonDocument(resultLine(settings, sources, task.input, task.index))
                            .toJson(QJsonDocument::Compact));
    return lines;
}

void removeTaskLeftovers(const QStringList& words, const std::vector<BatchTask>& tasks) {
    removeLeftovers(settingsOf(words), tasks);
}

QByteArray batchSummary(const QString& command, const QString& run, std::int64_t inputs,
                        const std::vector<QByteArray>& lines) {
    jsonlines::Summary summary;
    for (const QByteArray& line : lines)
        summary.add(QJsonDocument::fromJson(line).object());
    QJsonObject total = summary.toJson(qint64(inputs), jsonlines::countedFor(command));
    total[jsonlines::kCommand] = command;
    total[jsonlines::kRun] = run;
    return QJsonDocument(total).toJson(QJsonDocument::Compact);
}

} // namespace python
