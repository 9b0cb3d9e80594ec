#pragma once
// quorvane-cli batch cut into tasks for a cluster: the plan (the options
// checked and the inputs expanded once, on the client, with the refusals a
// batch makes before any work), one task's pictures (each line computed by
// the batch's own per-picture work, on the worker that reads and writes the
// files), and the summary drawn from the lines, as the batch draws it. Each
// task carries the batch's options, the few values its caller gave, and
// works them out again on its worker (reading the preset there) by the
// function the command line's batch uses: the settings themselves hold the
// rule and score tables' rows, which do not travel.

#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace python {

struct BatchPlan {
    QString command;
    QString run; // the run's digest, as the batch's summary carries it
    std::vector<BatchInput> inputs;
};

// UsageError for wrong options, the preset's error for a params file it
// cannot use, EFCreateError for an output that is one of the inputs.
BatchPlan planBatch(const BatchOptions& options);

struct BatchTask {
    std::size_t index; // the input's place in the whole run
    BatchInput input;
};

// The result lines of these inputs, compact JSON, in the order given. The
// temporary files an earlier try of the same task left (its worker killed
// while it wrote) are removed first.
std::vector<QByteArray> runBatchTask(const BatchOptions& options,
                                     const std::vector<BatchTask>& tasks);

// Removes the temporary files that writing these inputs' results left, for a
// task whose worker was killed and that is not tried again.
void removeTaskLeftovers(const BatchOptions& options, const std::vector<BatchTask>& tasks);

// The batch's summary line's object for the lines of a whole run of
// `inputs` inputs, in input order, as compact JSON.
QByteArray batchSummary(const QString& command, const QString& run, std::int64_t inputs,
                        const std::vector<QByteArray>& lines);

} // namespace python
