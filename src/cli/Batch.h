#pragma once
// quorvane-cli batch and merge: one command over thousands of pictures on
// every core, with results as JSON Lines, and the shards of a data set joined
// into one table.

#include "cli/Commands.h"

// batch COMMAND INPUT… [OPTIONS]: returns 0 when every picture succeeded, 1
// when any failed (its message in its line); raises UsageError for a wrong
// command line and the preset's error for a --params file it cannot use.
int runBatch(const CliCall& call);

// merge RESULTS…: the result lines of the shards of one batch in input order
// with one summary, as the unsharded batch gives them. 0 when every picture
// succeeded, 1 when any failed or the shards do not make one whole run (a
// message on stderr, nothing on stdout).
int runMerge(const CliCall& call);
