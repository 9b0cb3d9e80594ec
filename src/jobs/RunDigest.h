#pragma once
// What makes a batch run the run it is, as a short digest, shared by the
// batch and by every other way of running one (a cluster's tasks): the same
// run has the same digest wherever it is planned.

#include "detectors/ProgramHeadScores.h"
#include "imaging/PixelRules.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"

#include <QString>

#include <span>
#include <vector>

// The command, the preset (with the rules' bounds), track's --every and
// --skin, whether masks are read, and every input in order,
// by its place in the data set (so shards on machines that mount the data
// elsewhere agree), each part preceded by its length; 16 hex digits of their
// SHA-256. The threads, the shard, the output folder and where the masks are
// found do not change what a line is, so they are not in it.
// The preset is written with `scores`, the table its score is named in.
QString runId(const BatchSettings& settings, std::span<const imaging::PixelRule> rules,
              const std::vector<BatchInput>& inputs,
              std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());
