#pragma once
// Heads judged against marked faces (presets/FaceTruth.h, imaging/HeadMarks.h)
// in a batch: the marks of each input under --faces, each picture's heads and
// counts in its line, the summary's figures drawn from the lines alone (so a
// merge of shards gives the same), and the heads written as marks under
// --marks.

#include "imaging/HeadMarks.h"
#include "jobs/BatchInputs.h"
#include "presets/FaceTruth.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace headlines {
// A line's heads, best first: [{"x", "y", "radius", "score"}, …], each with
// "hit" (whether it matched a marked face) under --faces.
inline constexpr const char* kHeads = "heads";
// A line's counts under --faces, and the summary's totals of them.
inline constexpr const char* kFaces = "faces";
inline constexpr const char* kHits = "hits";
inline constexpr const char* kMisses = "misses";
inline constexpr const char* kFalseHeads = "falseHeads";
} // namespace headlines

// The marked faces of a run's inputs, read and checked against them before
// any work (facetruth::marksOfInputs); inputs that failed already are left
// out of the check.
struct FacesOfInputs {
    QString path;
    std::vector<facetruth::MarkedPicture> pictures;
    std::map<QString, std::size_t> byPlace;

    const facetruth::MarkedPicture& of(const BatchInput& input) const;
};
FacesOfInputs facesOfInputs(const QString& truthPath, const std::vector<BatchInput>& inputs);

// The heads of a finding into a line under "heads"; with the picture's marks
// (their boxes checked against its size first, a refusal naming `truthPath`),
// each head's "hit" and the line's counts.
void putHeads(QJsonObject& line, const imaging::HeadFinding& found,
              const facetruth::MarkedPicture* marks, const QString& truthPath, std::int32_t width,
              std::int32_t height);

// The heads a line carries, as answers (their coordinates, radius and score).
std::vector<imaging::HeadAnswer> headsOfLine(const QJsonObject& line);

// The figures of heads against faces over a run's lines: pictures judged,
// faces, hits, misses, false heads; recall = hits / faces, precision = hits /
// (hits + false heads), false heads per picture; the pictures without faces
// and those of them where a head was claimed; the pictures with two or more
// faces and those where two were found. By group too, when lines carry one.
class HeadTally {
public:
    // False (nothing added) when a sum would overflow.
    bool add(const QJsonObject& line);
    // The figures into the summary; under "groups" each group's, and under
    // "worst" the group of the lowest recall, the best and the gap.
    void put(QJsonObject& summary) const;

private:
    struct Counts {
        std::int64_t pictures = 0, faces = 0, hits = 0, misses = 0, falseHeads = 0;
        std::int64_t faceFree = 0, claimed = 0, several = 0, both = 0;
        bool add(const Counts& more);
        QJsonObject json() const;
        double recall() const;
    };
    Counts m_all;
    std::map<QString, Counts> m_groups;
};
