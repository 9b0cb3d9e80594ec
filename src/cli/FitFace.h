#pragma once
// quorvane-cli fit face: the face score's learned stage (imaging/FaceStage.h)
// learned from pictures with their faces marked, checked by running the
// search with it, written as a preset whose head section holds the face
// score's numbers with the stage's weights and threshold.

#include "cli/Commands.h"

int runFitFace(const CliCall& call);
