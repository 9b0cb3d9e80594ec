#pragma once
// quorvane-cli fit: a box rule's bounds fitted to pictures and their masks
// (imaging/SkinFitting.h), checked by running the rule, written as a preset
// with a record of the fit.

#include "cli/Commands.h"

int runFit(const CliCall& call);
