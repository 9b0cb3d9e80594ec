// The hit rule and the matching of a picture's heads to its marked faces:
// a table of pictures whose hits, misses and false heads are known, and the
// box a head is marked with, which the head hits.
#include "imaging/HeadMarks.h"

#include "imaging/EllipticalOutline.h"
#include "imaging/Filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace imaging;

// A head whose ring is centred at (cx, cy): the answer's coordinates lie
// edges::kShift up and left of it.
HeadAnswer ring(int cx, int cy, int radius, int score = 500) {
    HeadAnswer a;
    a.x = cx - edges::kShift;
    a.y = cy - edges::kShift;
    a.radius = radius;
    a.score = score;
    return a;
}

TEST(HeadMarks, HitsMissesAndFalseHeadsAreCountedByTheRule) {
    const FaceBox left{10, 10, 40, 40}, right{100, 10, 40, 40};
    struct Case {
        const char* what;
        std::vector<HeadAnswer> heads;
        std::vector<FaceBox> faces;
        int hits, misses, falseHeads;
        std::vector<int> faceOf;
    };
    const Case cases[] = {
        {"no head, no face", {}, {}, 0, 0, 0, {}},
        {"no head on a face", {}, {left}, 0, 1, 0, {}},
        {"a head on a picture without faces", {ring(30, 30, 20)}, {}, 0, 0, 1, {-1}},
        {"the centre in the box, radius half the width", {ring(30, 30, 20)}, {left}, 1, 0, 0, {0}},
        {"the centre on the box's corner", {ring(10, 10, 20)}, {left}, 1, 0, 0, {0}},
        {"the centre a pixel outside", {ring(9, 30, 20)}, {left}, 0, 1, 1, {-1}},
        {"the radius a quarter of the width", {ring(30, 30, 10)}, {left}, 1, 0, 0, {0}},
        {"the radius below a quarter", {ring(30, 30, 9)}, {left}, 0, 1, 1, {-1}},
        {"the radius the whole width", {ring(30, 30, 40)}, {left}, 1, 0, 0, {0}},
        {"the radius above the width", {ring(30, 30, 41)}, {left}, 0, 1, 1, {-1}},
        {"two heads on two faces",
         {ring(120, 30, 20), ring(30, 30, 20)},
         {left, right},
         2,
         0,
         0,
         {1, 0}},
        // The second head on the face already taken is a false head.
        {"two heads on one face",
         {ring(30, 30, 20, 600), ring(35, 35, 15, 400)},
         {left, right},
         1,
         1,
         1,
         {0, -1}},
        {"one face found, one false head",
         {ring(200, 200, 20), ring(120, 30, 20)},
         {left, right},
         1,
         1,
         1,
         {-1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeadMatch m = matchHeads(c.heads, c.faces);
        EXPECT_EQ(m.hits, c.hits);
        EXPECT_EQ(m.misses, c.misses);
        EXPECT_EQ(m.falseHeads, c.falseHeads);
        EXPECT_EQ(m.faceOf, c.faceOf);
    }
}

TEST(HeadMarks, AHeadHittingTwoFacesTakesTheNearestAndLeavesTheOtherToTheNext) {
    // Two overlapping faces; the best head lies nearer the second's centre.
    const std::vector<FaceBox> faces{{0, 0, 60, 60}, {20, 20, 60, 60}};
    const std::vector<HeadAnswer> heads{ring(48, 48, 30, 900), ring(30, 30, 30, 800)};
    const HeadMatch m = matchHeads(heads, faces);
    EXPECT_EQ(m.faceOf, (std::vector<int>{1, 0}));
    EXPECT_EQ(m.hits, 2);
}

TEST(HeadMarks, AHeadHitsTheBoxItIsMarkedWith) {
    for (const int radius : {1, 7, 20, 25, 160}) {
        const HeadAnswer head = ring(100, 90, radius);
        const FaceBox box = boxOfHead(head);
        EXPECT_EQ(box.w, 2 * radius);
        EXPECT_EQ(box.h, 2 * verticalSemiAxis(radius));
        EXPECT_EQ(box.x + box.w / 2, 100);
        EXPECT_EQ(box.y + box.h / 2, 90);
        EXPECT_TRUE(headHits(head, box)) << radius;
    }
}

} // namespace
