#pragma once
// quorvane-cli batch and merge: one command over thousands of pictures on
// every core, with results as JSON Lines, and the shards of a data set joined
// into one table.

#include "cli/Commands.h"

// batch COMMAND INPUT… [OPTIONS]: returns 0 when every picture succeeded, 1
// when any failed (its message in its line) or the run stopped before its
// end (its summary says so); raises UsageError for a wrong command line, the
// preset's error for a --params file it cannot use, EFCreateError for an
// output that is one of the inputs (before any work) and for results that
// could not be written (an earlier results file then stays as it was).
int runBatch(const CliCall& call);

// merge RESULTS…: the result lines of the shards of one batch in input order
// with one summary, as the unsharded batch gives them. 0 when every picture
// succeeded, 1 when any failed or the shards do not make one whole run: of
// one run id, every shard once, every index within the run and in its shard,
// figures a batch writes (a message on stderr naming the file and line,
// nothing on stdout).
int runMerge(const CliCall& call);
