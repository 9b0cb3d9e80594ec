#include "cli/Batch.h"

#include "base/Exceptions.h"
#include "cli/CommandOptions.h"
#include "cli/Interrupts.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchPool.h"
#include "jobs/BatchSettings.h"
#include "jobs/HeadJudging.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "jobs/ResultsOutput.h"
#include "jobs/RunDigest.h"
#include "pictures/ImageFiles.h"

#include <cstdio>
#include <optional>
#include <thread>

#include <unistd.h>

int runBatch(const CliCall& call) {
    BatchSettings settings = parseBatch(call);
    // No output replaces an input, under whatever name: refused before any
    // work.
    const PlannedInputs plan = planInputs(settings);
    const std::vector<BatchInput>& inputs = plan.inputs;
    const SourceFiles& sources = plan.sources;
    // A table that leaves a picture out fails the run before any work.
    if (settings.grouping) checkGrouping(*settings.grouping, inputs);
    // So does a truth file that is not of these pictures.
    if (!settings.facesPath.isEmpty()) settings.faces = facesOfInputs(settings.facesPath, inputs);
    // Under --marks, the heads of every picture that succeeded, in input order.
    std::vector<facetruth::MarkedPicture> marks;
    std::optional<files::AtomicFile> marksOut;

    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inShard(i, settings.shard, settings.shards)) indices.push_back(i);
    const QString run = runId(settings, call.rules, inputs, call.scores);
    const bool sharded = settings.shards > 1;
    const QString shard = QString("%1/%2").arg(settings.shard).arg(settings.shards);

    ResultsOutput results(settings.resultsPath);
    // A marks file that cannot be made fails before any work.
    if (!settings.marksPath.isEmpty()) marksOut.emplace(settings.marksPath);

    // More threads than cores only wait for one another: worth a word to
    // whoever watches the terminal (scripts read only our messages).
    const bool terminal = isatty(STDERR_FILENO);
    const unsigned cores = std::thread::hardware_concurrency();
    if (terminal && settings.jobsGiven && cores > 0 && unsigned(settings.jobs) > cores)
        std::fprintf(stderr,
                     "quorvane-cli batch: -j %d is more than the %u cores of this machine: the "
                     "extra threads only wait\n",
                     settings.jobs, cores);

    // The results written during the run reach the disk together, once,
    // before the run reports them.
    files::DeferredSync sync;
    jsonlines::Summary summary;
    Progress progress(indices.size(), settings.command->reads == BatchCommand::Reads::Videos
                                          ? "videos"
                                          : "pictures");
    MemoryBudget budget(settings.memoryBudget);
    bool outputFailed = false;
    std::size_t delivered = 0;
    {
        // SIGINT or SIGTERM: the pictures started are finished and get their
        // lines, no more are started, and the summary says the run stopped.
        const InterruptCatcher catcher;
        // The videos in flight stop after the frame in hand too, instead of
        // following every frame left before the run can end.
        if (settings.track) settings.track->stop = &InterruptCatcher::requested();
        // The decoders stay silent for the whole batch, once: their threads
        // nest inside this silence instead of each pointing stderr elsewhere.
        // The progress bar writes to the terminal the silence saved.
        const QuietDecoders quiet;
        const int progressOut = QuietDecoders::savedStderrDescriptor();
        PoolWork pool;
        pool.count = indices.size();
        pool.jobs = settings.jobs;
        pool.cost = [&](std::size_t position) {
            return estimatedMemory(settings, inputs[indices[position]]);
        };
        pool.work = [&](std::size_t position, MemoryLease& lease) {
            return resultLine(settings, sources, inputs[indices[position]], indices[position],
                              &lease);
        };
        pool.stop = [] { return bool(InterruptCatcher::requested()); };
        pool.deliver = [&](const QJsonObject& line, std::size_t done) {
            summary.add(line);
            if (!settings.marksPath.isEmpty() && !line.contains(jsonlines::kError)) {
                facetruth::MarkedPicture marked{
                    inputs[std::size_t(line[jsonlines::kIndex].toInteger())].relative, {}};
                for (const imaging::HeadAnswer& head : headsOfLine(line))
                    marked.boxes.push_back(imaging::boxOfHead(head));
                marks.push_back(std::move(marked));
            }
            QJsonObject written = line;
            if (sharded) {
                written[jsonlines::kRun] = run;
                written[jsonlines::kShard] = shard;
            }
            if (!results.writeLine(written)) {
                outputFailed = true;
                return false;
            }
            if (terminal && progressOut >= 0)
                progress.show(progressOut, done, done == indices.size());
            return true;
        };
        delivered = runInOrder(pool, budget);
    }
    // The lines could not be written: the file's or stdout's failure is the
    // message, and an earlier results file stays as it was.
    if (outputFailed) results.finish();
    if (marksOut) {
        marksOut->write(facetruth::faceTruthJson(marks));
        marksOut->commit();
    }
    sync.finish();

    QJsonObject total = summary.toJson(qint64(inputs.size()),
                                       jsonlines::countedFor(settings.commandName, call.batches));
    total[jsonlines::kCommand] = settings.commandName;
    total[jsonlines::kRun] = run;
    if (sharded) total[jsonlines::kShard] = shard;
    // A signal during the last inputs stops no further one, but the videos
    // in hand stopped early: the run stopped all the same.
    const bool stopped = delivered < indices.size() || InterruptCatcher::requested();
    if (stopped)
        total[jsonlines::kStopped] = QString("interrupted: %1 of %2 inputs were not worked on")
                                         .arg(indices.size() - delivered)
                                         .arg(indices.size());
    results.writeLine(QJsonObject{{jsonlines::kSummary, total}});
    results.finish();
    return summary.anyFailed() || stopped ? 1 : 0;
}
