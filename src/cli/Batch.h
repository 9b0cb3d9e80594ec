#pragma once
// quorvane-cli batch and merge: one command over thousands of pictures on
// every core, with results as JSON Lines, and the shards of a data set joined
// into one table.

#include "imaging/PixelRules.h"

#include <QStringList>

#include <span>

// batch COMMAND [OPTIONS] INPUT…, without the word "batch": returns 0 when
// every picture succeeded, 1 when any failed (its message in its line), 2 for
// a usage error (a one-line message on stderr).
int runBatch(const QStringList& arguments, std::span<const imaging::PixelRule> rules);

// merge RESULTS…: the result lines of the shards of one batch in input order
// with one summary, as the unsharded batch gives them. 0 when every picture
// succeeded, 1 when any failed or the shards do not make one whole run (a
// message on stderr, nothing on stdout), 2 for a usage error.
int runMerge(const QStringList& arguments, std::span<const imaging::PixelRule> rules);
