#include "detectors/ProgramHeadScores.h"

#include "detectors/NetworkHeads.h"

#include <vector>

namespace detectors {

imaging::HeadScoreRow networkScoreRow(const NetworkModel& model) {
    imaging::HeadScoreRow row{"network",
                              "a trained face network's confidence that the ring holds a face",
                              kNetworkScoreNumbers, kNetworkScoreParts, prepareNetworkScore};
    row.model = &model;
    return row;
}

namespace {

// The table and the model its row points at, made together on first use and
// never destroyed: the networks it holds are OpenCV's, loaded after the table
// was made, and OpenCV's own statics are gone by the time the program's would
// be destroyed at exit.
struct ProgramTable {
    NetworkModel model;
    std::vector<imaging::HeadScoreRow> rows;
    ProgramTable() : rows(imaging::headScores().begin(), imaging::headScores().end()) {
        rows.push_back(networkScoreRow(model));
    }
};

} // namespace

std::span<const imaging::HeadScoreRow> programHeadScores() {
    static const ProgramTable* const table = new ProgramTable;
    return table->rows;
}

} // namespace detectors
