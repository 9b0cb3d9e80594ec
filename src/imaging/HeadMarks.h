#pragma once
// Heads judged against faces marked by hand: the hit rule, the matching of a
// picture's answers to its faces, and the box a head is marked with.
//
// A marked face is a box in picture pixels (x, y its top-left corner, as
// marked pictures give it). A head (an answer of a head search, in the
// answers' coordinates of HeadScores.h) hits a face when its ring's centre,
// (x, y) + edges::kShift, lies inside the box, edges included, and its radius
// is a quarter to the whole of the box's width: a ring much smaller than the
// face sits on an eye, one much larger holds the shoulders too.

#include "imaging/HeadScores.h"

#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

struct FaceBox {
    double x = 0, y = 0; // top-left corner, picture pixels
    double w = 0, h = 0;
    friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// The hit rule's range of radii, shares of the box's width.
inline constexpr double kLeastHitRadius = 0.25;
inline constexpr double kMostHitRadius = 1.0;

// Whether the head at ring centre (x, y) with this radius hits the face.
bool headHits(double ringX, double ringY, double radius, const FaceBox& face);
bool headHits(const HeadAnswer& head, const FaceBox& face);

// A picture's heads against its faces. Heads are taken best first (the order
// a search gives them), each matched to one face it hits that no better head
// took (the nearest by centre when it hits several); a head that matches none
// is a false head, a face no head took is missed.
struct HeadMatch {
    std::vector<int> faceOf; // per head: the index of its face, −1 for a false head
    int hits = 0;
    int misses = 0;
    int falseHeads = 0;
};
HeadMatch matchHeads(std::span<const HeadAnswer> heads, std::span<const FaceBox> faces);

// The box a head is marked with, so that a search's answers can be written as
// marked faces and corrected by hand: the box round the head's ellipse,
// 2 × radius wide and 2 × verticalSemiAxis(radius) high, centred on its ring.
// Its radius is then half the box's width, the middle (by ratio) of the hit
// rule's range, so the head hits its own box and still does after a small
// correction of either.
FaceBox boxOfHead(const HeadAnswer& head);

} // namespace imaging
