#pragma once
// quorvane-cli track VIDEO: the head followed through one video
// (jobs/Track.h), its frame lines on stdout or in --results, the frames drawn
// into --out.

#include "cli/Commands.h"

int runTrack(const CliCall& call);
