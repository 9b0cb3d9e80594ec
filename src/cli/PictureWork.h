#pragma once
// One picture of a batch: the single command's steps (cli/PictureSteps.h) on
// it, and its result line.

#include "cli/BatchInputs.h"
#include "cli/BatchSettings.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <vector>

class SourceFiles;

// Where a picture's result goes: under the output folder at the input's
// relative place, with the chosen format's extension.
QString outputPath(const BatchSettings& settings, const BatchInput& input);

// Two inputs with one place under the output folder (a.png and a.jpg, or a
// file named twice) would have the later result silently replace the
// earlier: the later one fails instead. Decided over the whole run, so every
// shard decides alike.
void refuseSharedOutputs(const BatchSettings& settings, std::vector<BatchInput>& inputs);

// The mask of a picture under --truth; EFOpenError naming the picture when it
// has none.
QString truthPath(const BatchSettings& settings, const BatchInput& input);

// The memory a picture may take while it is worked on: its decoded pixels,
// the result, and the copies the readers and writers make on the way.
std::int64_t estimatedMemory(const BatchSettings& settings, const BatchInput& input);

// The picture's result line: {"index", "path", and the command's figures}, or
// {"index", "path", "width", "height", "error"} when it failed; "ms" in both.
QJsonObject resultLine(const BatchSettings& settings, const SourceFiles& sources,
                       const BatchInput& input, std::size_t index);
