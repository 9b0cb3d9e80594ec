#include "python/BatchTasks.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelRules.h"
#include "jobs/BatchSettings.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "jobs/RunDigest.h"

#include <QJsonDocument>

namespace python {

namespace {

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

BatchPlan planBatch(const BatchOptions& options) {
    const BatchSettings settings = batchSettingsOf(options);
    BatchPlan plan;
    plan.command = settings.commandName;
    // The inputs and the refusals a batch makes before any work, as the
    // batch makes them.
    plan.inputs = planInputs(settings).inputs;
    plan.run = runId(settings, imaging::pixelRules(), plan.inputs);
    return plan;
}

std::vector<QByteArray> runBatchTask(const BatchOptions& options,
                                     const std::vector<BatchTask>& tasks) {
    const BatchSettings settings = batchSettingsOf(options);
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

void removeTaskLeftovers(const BatchOptions& options, const std::vector<BatchTask>& tasks) {
    removeLeftovers(batchSettingsOf(options), tasks);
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
