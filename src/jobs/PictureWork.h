#pragma once
// One picture of a batch: the single command's steps (cli/PictureSteps.h) on
// it, and its result line.

#include "jobs/BatchInputs.h"
#include "jobs/BatchPool.h"
#include "jobs/BatchSettings.h"
#include "jobs/PictureSteps.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a picture's result goes: under the output folder at the input's
// relative place, with the chosen format's extension.
QString outputPath(const BatchSettings& settings, const BatchInput& input);

// Two inputs with one place under the output folder (a.png and a.jpg, or a
// file named twice) would have the later result silently replace the
// earlier: the later one fails instead. Decided over the whole run, so every
// shard decides alike.
void refuseSharedOutputs(const BatchSettings& settings, std::vector<BatchInput>& inputs);

// Adds the files an input reads to `sources`: the input, and under --truth
// its mask, so --out on the masks' folder cannot replace them either. (A
// picture without a mask says so in its own line.)
void addSources(const BatchSettings& settings, const BatchInput& input, SourceFiles& sources);

// A run's inputs planned before any work, alike however the run is started:
// expanded with the files its command reads (videos for track, pictures
// otherwise), results that would share a place failed, and the files read.
struct PlannedInputs {
    std::vector<BatchInput> inputs;
    SourceFiles sources;
};
// EFCreateError when --results or a result would replace an input or a
// mask, decided over the whole run so every shard refuses alike.
PlannedInputs planInputs(const BatchSettings& settings);

// The mask of a picture under --truth; EFOpenError naming the picture when it
// has none.
QString truthPath(const BatchSettings& settings, const BatchInput& input);

// The mask at `maskPath` for `picture`, its failures and a size that is not
// the picture's naming the mask (EInvalidGraphic).
TBitmap readMask(const QString& maskPath, const TBitmap& picture);

// The memory a picture may take while it is worked on: its decoded pixels,
// the result, and the copies the readers and writers make on the way; a
// video's by the size of its first frame (raised through the lease as larger
// frames come).
std::int64_t estimatedMemory(const BatchSettings& settings, const BatchInput& input);

// What following a video takes while its frames have `pixels` each, the
// first frame's or a larger one's.
std::int64_t videoMemory(std::int64_t pixels);

// The picture's result line: {"index", "path", and the command's figures}, or
// {"index", "path", "width", "height", "error"} when it failed (a video's
// keeps its counts and "out" too); "ms" in both. A video whose frames grow
// past what `lease` can get ends early, its line to be thrown away (see
// MemoryLease); without a lease it is not priced.
QJsonObject resultLine(const BatchSettings& settings, const SourceFiles& sources,
                       const BatchInput& input, std::size_t index, MemoryLease* lease = nullptr);
