#pragma once
// The face network's answers as the program's heads: the ellipse centred on
// the face box, the score the network's confidence per mille, the landmarks
// as its parts. And the head score row built on it, for the score table.
//
// Coordinates as every head score gives them (imaging/HeadScores.h): (x, y)
// is the box's centre in the edge map's coordinates, so the ring drawn lies
// imaging::edges::kShift pixels down and right of it; the radius is the
// horizontal semi-axis in picture pixels, the vertical one
// verticalSemiAxis(radius). The landmarks are in picture pixels.

#include "detectors/FaceNetwork.h"
#include "imaging/HeadScores.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace detectors {

// One head the network found.
struct NetworkHead {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t radius = 0;
    std::int32_t score = 0; // confidence × 1000, 0 … 1000
    std::array<double, 10> landmarks{};
    NetworkFace face; // the box it comes from
};

// The head's ellipse for a face box: centred on it, and the smallest of the
// heads' shape (half-height verticalSemiAxis(radius) ≈ 1.2 × radius) that
// holds the whole box, corners included, so the ring goes round the face as
// the other scores' rings go round a head: radius about √((w/2)² + (h/2.4)²),
// the smallest whole one whose outline (its half-height rounded down as
// drawn) holds the corners.
NetworkHead headOf(const NetworkFace& face);

// The heads scoring at least minScore (per mille), best first, none
// overlapping a better one's box by more than kOverlap, at most `top`.
std::vector<NetworkHead> networkHeads(FaceNetwork& network, const TBitmap& picture,
                                      std::int32_t minScore, int top = 1);

// The score's numbers and parts, as the score table takes them.
namespace networkscore {
enum Number { kMinScore };
enum Part {
    kConfidence,
    kRightEyeX,
    kRightEyeY,
    kLeftEyeX,
    kLeftEyeY,
    kNoseX,
    kNoseY,
    kMouthRightX,
    kMouthRightY,
    kMouthLeftX,
    kMouthLeftY,
    kBoxWidth,
    kBoxHeight,
    kClassScore,
    kObjectness,
    kParts
};
} // namespace networkscore

inline constexpr imaging::ScoreNumber kNetworkScoreNumbers[] = {
    // 0.6: within the usual working range of these networks, 0.5 … 0.9 (0.9
    // is OpenCV's own wrapper's default, which gives up small and turned
    // faces for certainty). Taken as it is, not fitted to any set of pictures.
    {imaging::kMinScoreKey, "least score of a head (confidence per mille)", 600.0, 0.0, 1000.0, 0,
     imaging::NumberRole::kMinScore},
};
inline constexpr imaging::ScorePartName kNetworkScoreParts[] = {
    {"confidence", "the network's confidence: √(class score × objectness), 0 … 1"},
    {"right eye x", "the subject's right eye (the picture's left), picture pixels"},
    {"right eye y", "the subject's right eye, picture pixels"},
    {"left eye x", "the subject's left eye (the picture's right), picture pixels"},
    {"left eye y", "the subject's left eye, picture pixels"},
    {"nose x", "the nose tip, picture pixels"},
    {"nose y", "the nose tip, picture pixels"},
    {"mouth right x", "the right corner of the mouth, picture pixels"},
    {"mouth right y", "the right corner of the mouth, picture pixels"},
    {"mouth left x", "the left corner of the mouth, picture pixels"},
    {"mouth left y", "the left corner of the mouth, picture pixels"},
    {"box width", "the width of the network's face box, picture pixels"},
    {"box height", "the height of the network's face box, picture pixels"},
    {"class score", "the network's raw output: how much the box looks like a face, 0 … 1"},
    {"objectness", "the network's raw output: how sure it is something lies there, 0 … 1"},
};
static_assert(std::size(kNetworkScoreParts) == networkscore::kParts);

// The least confidence a prepared picture keeps a face at, whatever the
// threshold: the lab shows what came closest below it.
inline constexpr float kLeastKept = 0.05f;

// A picture prepared for the network score: the faces found once, each a
// placement. One level in picture pixels; its radii those of the faces found;
// a placement scores the confidence of the face at that centre and radius, 0
// elsewhere (the network answers in boxes, not by placement). A picture
// without faces has no placement at all. The network's confidence map is
// kept for the landscape.
class NetworkHeadPicture : public imaging::HeadPicture {
public:
    NetworkHeadPicture(std::int32_t width, std::int32_t height, std::vector<NetworkHead> heads,
                       FaceConfidenceMap map = {});

    std::int32_t score(const imaging::Placement& at, std::span<double> parts) const override;
    void screen(int level, int radius, std::int32_t y, std::int32_t x0,
                std::span<std::int32_t> out) const override;
    bool bestOfAll(imaging::HeadAnswer& best) const override;
    // The network's confidence map (per mille) at the centre's pixel, the
    // same at every radius: what the network saw there, face or not.
    std::int32_t landscapeScore(const imaging::Placement& at,
                                std::span<double> parts) const override;
    int landscapeCell() const override { return m_map.cell; }
    std::size_t partCount() const override { return networkscore::kParts; }

    const std::vector<NetworkHead>& heads() const { return m_heads; }
    const FaceConfidenceMap& confidenceMap() const { return m_map; }

private:
    // The head at a placement, or nullptr.
    const NetworkHead* at(const imaging::Placement& p) const;
    std::vector<NetworkHead> m_heads;                 // best first
    std::vector<std::vector<std::size_t>> m_byRadius; // heads of each radius index
    FaceConfidenceMap m_map;
};

// Prepares a picture for the score with this network; the numbers are the
// row's (kNetworkScoreNumbers, checked by the caller).
std::unique_ptr<imaging::HeadPicture> prepareNetworkPicture(FaceNetwork& network,
                                                            const TBitmap& picture,
                                                            std::span<const double> numbers);

// The score's prepare function as the table's rows have it: the network is
// the row's model, a NetworkModel (networkScoreRow in ProgramHeadScores.h),
// a network of which serves this call. EFaceModelError naming the file when
// the model or the network library cannot be used.
std::unique_ptr<imaging::HeadPicture> prepareNetworkScore(const imaging::HeadScoreRow& row,
                                                          const TBitmap& picture,
                                                          const imaging::HeadSettings& settings,
                                                          std::span<const double> numbers);

} // namespace detectors
