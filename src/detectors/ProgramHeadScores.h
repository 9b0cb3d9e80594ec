#pragma once
// The program's head score table: imaging's rows (imaging::headScores()) and
// the trained network's, which imaging cannot hold since it runs a model
// loaded from files. The command line, the window, the lab and the Python
// module pass this table wherever a head score is chosen by name.

#include "detectors/NetworkModel.h"
#include "imaging/HeadScores.h"

#include <span>

namespace detectors {

// The `network` row running this model; the model outlives every search
// made with the row.
imaging::HeadScoreRow networkScoreRow(const NetworkModel& model);

// imaging::headScores() and then `network`, with the program's model
// (NetworkModel()). Listing it loads nothing: the network library and the
// model are loaded when a picture is first prepared for `network`.
std::span<const imaging::HeadScoreRow> programHeadScores();

} // namespace detectors
