// The head score table: `edge` is the detection command's score, `face` finds
// made faces with its parts as built, the "no head" threshold, the K best
// answers without overlaps, the landscape agreeing with the search, following
// that equals the full search where it refreshes, the refusals, and a score
// added the way the table says.
#include "imaging/HeadScores.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadPyramid.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/HeadTracker.h"
#include "support/imaging/DarkScore.h"
#include "support/imaging/FacePictures.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using namespace facepictures;

// The ring of an answer lies 3 pixels down and right of its coordinates.
void expectOn(const HeadAnswer& a, int cx, int cy, int r) {
    EXPECT_NEAR(a.x + 3, cx, 0.15 * r + 2);
    EXPECT_NEAR(a.y + 3, cy, 0.15 * r + 2);
    EXPECT_NEAR(a.radius, r, 0.15 * r + 1);
}

std::vector<double> partsAt(const HeadPicture& picture, const HeadAnswer& a) {
    return explainPlacement(picture, a.placement).parts;
}

const TBitmap& astronaut() {
    static const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    return photo;
}

} // namespace

TEST(HeadScoreTable, EdgeFirstThenFaceEachWithAThresholdAndDefaultsInRange) {
    ASSERT_GE(headScores().size(), 2u);
    EXPECT_EQ(headScores()[0].name, "edge");
    EXPECT_EQ(headScores()[1].name, "face");
    for (const HeadScoreRow& row : headScores()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_FALSE(row.meaning.empty());
        EXPECT_FALSE(row.parts.empty());
        EXPECT_NO_THROW(row.numberIndex(kMinScoreKey));
        EXPECT_NO_THROW(checkScoreNumbers(row, row.defaults()));
        EXPECT_EQ(&headScore(row.name), &row);
    }
    // The edge score answers always, as the detection command does.
    EXPECT_EQ(headScore("edge").defaults()[0], 0.0);
}

TEST(HeadScoreTable, RefusesUnknownNamesAndNumbersOutOfRangeNamingThem) {
    try {
        headScore("nose");
        FAIL() << "no refusal";
    } catch (const EHeadScoreError& e) {
        EXPECT_EQ(e.message(), "There is no head score 'nose'; the head scores are edge, face");
    }
    const HeadScoreRow& face = headScore("face");
    std::vector<double> numbers = face.defaults();
    numbers[face.numberIndex(kMinScoreKey)] = 1200;
    try {
        checkScoreNumbers(face, numbers);
        FAIL() << "no refusal";
    } catch (const EHeadScoreError& e) {
        EXPECT_EQ(e.message(),
                  "minScore = 1200 is out of range for the head score 'face': it takes 0 to 1000");
    }
    numbers = face.defaults();
    numbers[face.numberIndex("alignment")] = std::nan("");
    EXPECT_THROW(checkScoreNumbers(face, numbers), EHeadScoreError);
    EXPECT_THROW(checkScoreNumbers(face, std::vector<double>{300}), EHeadScoreError);
    try {
        face.numberIndex("maxScore");
        FAIL() << "no refusal";
    } catch (const EHeadScoreError& e) {
        EXPECT_NE(e.message().find("'maxScore'"), std::string::npos);
    }
    numbers = face.defaults();
    numbers[face.numberIndex("minHead")] = 0.8;
    numbers[face.numberIndex("maxHead")] = 0.5;
    try {
        checkScoreNumbers(face, numbers);
        FAIL() << "no refusal";
    } catch (const EHeadScoreError& e) {
        EXPECT_EQ(e.message(), "minHead = 0.8 is above maxHead = 0.5 for the head score 'face'");
    }
    // Refused before any work, by the one-call detection as well.
    EXPECT_THROW(findHeads({.row = &face, .numbers = numbers}, astronaut()), EHeadScoreError);
}

TEST(EdgeScore, TheFirstAnswerIsTheDetectionCommandsAtEveryReduction) {
    const HeadScoreRow& edge = headScore("edge");
    const TBitmap blank(200, 150);
    for (const TBitmap* picture : {&astronaut(), &blank}) {
        for (const int reduction : {1, 2, kAutoReduction}) {
            SCOPED_TRACE(reduction);
            HeadSettings settings;
            settings.reduction = reduction;
            const auto prepared = prepareHeadPicture(edge, *picture, settings);
            // At reduction 1 the command itself; reduced, the single answer
            // (the command's own search over the reduced picture).
            HeadDetection command;
            if (reduction == 1) {
                TBitmap source = *picture, work;
                HeadSearchObserver quiet;
                BestMatch best;
                OutlineTable outlines;
                command = detectHead(
                    source, work, 16, 25, [](const TBitmap& in, TBitmap& out) { edgeMap(in, out); },
                    quiet, best, outlines);
            } else {
                const HeadAnswer single = findHeads(*prepared, 0, 1).heads.at(0);
                command = {single.x, single.y, single.radius, single.score};
            }
            // The single answer and the first of three (every placement
            // looked at).
            for (const int top : {1, 3}) {
                const HeadFinding finding = findHeads(*prepared, 0, top);
                ASSERT_TRUE(finding.found);
                EXPECT_EQ(finding.heads[0].x, command.x);
                EXPECT_EQ(finding.heads[0].y, command.y);
                EXPECT_EQ(finding.heads[0].radius, command.radius);
                EXPECT_EQ(finding.heads[0].score, command.score);
            }
        }
    }
}

TEST(EdgeScore, PartsArePointsOnEdgesAndPointsRead) {
    // A black edge map everywhere: every point read is on an edge.
    TBitmap stripes(120, 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            stripes.setPixel(x, y, (x / 2 + y / 2) % 2 ? clWhite : clBlack);
    HeadSettings settings;
    settings.minRadius = settings.maxRadius = 16;
    const auto picture = prepareHeadPicture(headScore("edge"), stripes, settings);
    const HeadExplanation e = explainPlacement(*picture, {0, 0, 40, 50});
    ASSERT_EQ(e.parts.size(), 2u);
    EXPECT_EQ(e.parts[edgescore::kPoints], 100); // the 16 by 19 outline
    EXPECT_EQ(e.answer.score, placementScore(std::int32_t(e.parts[edgescore::kOnEdges]), 100));
    EXPECT_EQ(e.answer.radius, 16);
    EXPECT_EQ(e.answer.x, 40); // reduction 1: the edge map's own coordinates
}

TEST(FaceScore, FindsAFaceAtAnySizeWithItsPartsAsBuilt) {
    const HeadScoreRow& face = headScore("face");
    struct Case {
        int width, height, cx, cy, r;
    };
    // Heads from about a tenth to three quarters of the picture's height.
    for (const Case c : {Case{320, 240, 200, 110, 14}, Case{320, 240, 150, 120, 40},
                         Case{320, 240, 160, 150, 56}, Case{640, 360, 420, 190, 50}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r " << c.r);
        const TBitmap grey =
            facePicture(c.width, c.height, c.cx, c.cy, c.r, kGreyFace, kGreyBackground);
        const auto picture = prepareHeadPicture(face, grey, {});
        const HeadFinding f = findHeads(*picture, 0);
        ASSERT_TRUE(f.found);
        expectOn(f.heads[0], c.cx, c.cy, c.r);
        const std::vector<double> parts = partsAt(*picture, f.heads[0]);
        EXPECT_GE(parts[facescore::kAligned], 0.9);
        EXPECT_EQ(parts[facescore::kEvenness], 1.0);
        EXPECT_EQ(parts[facescore::kSteps], 1.0);
        EXPECT_GT(parts[facescore::kFacePart], 0.95);
        // A grey picture: the skin part steps aside.
        EXPECT_EQ(parts[facescore::kColour], 0.0);
        EXPECT_EQ(parts[facescore::kSkinInside], 0.0);
    }
}

TEST(FaceScore, TheFaceInsideAndTheSkinEachRaiseTheScore) {
    const HeadScoreRow& face = headScore("face");
    // The same oval without eyes and mouth: the same edges, no face.
    TBitmap blank(320, 240);
    fill(blank, kGreyBackground);
    const HeadOval oval = headOval(160, 120, 40);
    ellipse(blank, oval.cx, oval.cy, oval.a, oval.b, kGreyFace);
    const auto plain = prepareHeadPicture(face, blank, {});
    const auto withFace = prepareHeadPicture(
        face, facePicture(320, 240, 160, 120, 40, kGreyFace, kGreyBackground), {});
    Placement at;
    ASSERT_TRUE(nearestPlacement(*withFace, 157, 117, 40, at));
    const HeadExplanation faceParts = explainPlacement(*withFace, at);
    const HeadExplanation plainParts = explainPlacement(*plain, at);
    EXPECT_LT(plainParts.parts[facescore::kFacePart], 0.5);
    EXPECT_GT(faceParts.answer.score, plainParts.answer.score);

    // In colour: a skin-coloured face before blue counts the skin inside and
    // none around; a blue face before skin the other way round.
    const auto skin =
        prepareHeadPicture(face, facePicture(320, 240, 160, 120, 40, kSkin, kBlue), {});
    const auto inverse =
        prepareHeadPicture(face, facePicture(320, 240, 160, 120, 40, kBlue, kSkin), {});
    const HeadExplanation s = explainPlacement(*skin, at);
    const HeadExplanation i = explainPlacement(*inverse, at);
    EXPECT_GT(s.parts[facescore::kColour], 0.0);
    EXPECT_GT(s.parts[facescore::kSkinInside], 0.8);
    EXPECT_LT(s.parts[facescore::kSkinAround], 0.2);
    EXPECT_EQ(s.parts[facescore::kSkinPart], 1.0);
    EXPECT_EQ(i.parts[facescore::kSkinPart], 0.0);
    EXPECT_GT(s.answer.score, i.answer.score);
}

// Pictures with nothing of a face in them: flat colour, noise, shading,
// patterns. A smooth ring of shading has strong gradients running along every
// ellipse centred on it, but they are ramps, not the step of an outline.
TEST(FaceScore, PicturesWithoutAFaceHaveNoHead) {
    const HeadScoreRow& face = headScore("face");
    std::mt19937 random(7);
    auto pixel = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
    auto blocks = [](int size, unsigned seed) {
        std::mt19937 levels(seed);
        auto grey = std::make_shared<std::vector<std::uint8_t>>(std::size_t(320 / size + 1) *
                                                                std::size_t(240 / size + 1));
        for (std::uint8_t& v : *grey)
            v = std::uint8_t(40 + levels() % 160);
        return [size, grey](int x, int y) {
            const std::uint8_t v = (*grey)[std::size_t(y / size) * std::size_t(320 / size + 1) +
                                           std::size_t(x / size)];
            return Rgb{v, v, v};
        };
    };
    struct Case {
        const char* name;
        std::function<Rgb(int, int)> colourAt;
    };
    const Case cases[] = {
        {"flat skin", [](int, int) { return kSkin; }},
        {"grey noise",
         [&](int, int) {
             const std::uint8_t v = pixel(int(random() % 256));
             return Rgb{v, v, v};
         }},
        {"colour noise",
         [&](int, int) {
             return Rgb{pixel(int(random() % 256)), pixel(int(random() % 256)),
                        pixel(int(random() % 256))};
         }},
        {"grey shading",
         [&](int x, int y) {
             const std::uint8_t v = pixel(int(255 - std::hypot(x - 160, y - 120) * 1.3));
             return Rgb{v, v, v};
         }},
        {"skin shading",
         [&](int x, int y) {
             const double f = std::max(0.0, 1 - std::hypot(x - 160, y - 120) / 200);
             return Rgb{pixel(int(kSkin.r * f)), pixel(int(kSkin.g * f)), pixel(int(kSkin.b * f))};
         }},
        {"checkerboard",
         [](int x, int y) {
             const std::uint8_t v = ((x / 20) + (y / 20)) % 2 ? 210 : 40;
             return Rgb{v, v, v};
         }},
        // Blocks of random grey: a few-pixel texture whose means fall into a
        // small face's order by chance.
        {"texture of 4-pixel blocks", blocks(4, 2)},
        {"texture of 8-pixel blocks", blocks(8, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap picture(320, 240);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const Rgb v = c.colourAt(x, y);
                std::uint8_t* p = picture.row(y) + 3 * x;
                p[0] = v.b;
                p[1] = v.g;
                p[2] = v.r;
            }
        const auto prepared = prepareHeadPicture(face, picture, {});
        const HeadFinding f =
            findHeads(*prepared, std::int32_t(face.defaults()[facescore::kMinScore]));
        EXPECT_TRUE(f.searched);
        EXPECT_FALSE(f.found) << f.best.x << " " << f.best.y << " r " << f.best.radius << ": "
                              << f.best.score;
        if (std::string(c.name).ends_with("shading")) {
            // Centred on the shading, the outline runs along its gradient
            // all round, and none of it is a step.
            Placement at;
            ASSERT_TRUE(nearestPlacement(*prepared, 157, 117, 40, at));
            const std::vector<double> parts = explainPlacement(*prepared, at).parts;
            EXPECT_GT(parts[facescore::kAligned], 0.5);
            EXPECT_LT(parts[facescore::kSteps], 0.5);
            EXPECT_LT(parts[facescore::kEdgePart], 0.5 * parts[facescore::kAligned]);
        }
    }
}

TEST(FaceScore, OnTheAstronautPhotoItLandsOnTheFace) {
    // The face box from the eyes (128, 48) and (156, 48), set by hand: an eye
    // distance s = 28, the box 2.3 s wide and 2.2 s tall, its centre 0.7 s
    // below the eyes. A hit lies inside with a radius of a quarter to the
    // whole of its width.
    const HeadFinding f = findHeads({.row = &headScore("face")}, astronaut());
    ASSERT_TRUE(f.found);
    const HeadAnswer& a = f.heads[0];
    EXPECT_GE(a.x + 3, 110);
    EXPECT_LE(a.x + 3, 174);
    EXPECT_GE(a.y + 3, 37);
    EXPECT_LE(a.y + 3, 99);
    EXPECT_GE(a.radius, 16);
    EXPECT_LE(a.radius, 64);
}

TEST(FaceScore, EdgesCrossingTheHeadOutlineLowerIt) {
    // The same head with dark bars across its outline, left and right, as a
    // chair's struts or a window's frame cross a head: the outline's points
    // there lie on strong edges that run across it.
    const TBitmap clean = facePicture(320, 240, 160, 130, 40, kGreyFace, kGreyBackground);
    TBitmap lined = clean;
    const HeadOval oval = headOval(160, 130, 40);
    for (int dy = -45; dy <= 45; dy += 9) {
        const int y = int(oval.cy) + dy;
        const double half = oval.a * std::sqrt(1 - (dy / oval.b) * (dy / oval.b));
        for (const double side : {-half, half})
            for (int v = y - 1; v <= y + 1; ++v)
                for (int x = int(oval.cx + side) - 10; x <= int(oval.cx + side) + 10; ++x) {
                    std::uint8_t* p = lined.row(v) + 3 * x;
                    p[0] = p[1] = p[2] = 0;
                }
    }
    const HeadScoreRow& face = headScore("face");
    const auto plain = prepareHeadPicture(face, clean, {});
    const auto crossed = prepareHeadPicture(face, lined, {});
    Placement at;
    ASSERT_TRUE(nearestPlacement(*plain, 157, 127, 40, at));
    const HeadExplanation p = explainPlacement(*plain, at);
    const HeadExplanation c = explainPlacement(*crossed, at);
    EXPECT_EQ(p.parts[facescore::kDirection], 1.0);
    EXPECT_LT(c.parts[facescore::kDirection], 0.9);
    EXPECT_LT(c.parts[facescore::kEdgePart], p.parts[facescore::kEdgePart]);
}

TEST(HeadScores, AnyPictureSizeGivesAnAnswerOrNone) {
    struct Size {
        int width, height;
    };
    for (const Size size :
         {Size{0, 0}, Size{1, 1}, Size{12, 9}, Size{60, 40}, Size{3000, 7}, Size{9, 2000}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const TBitmap picture = testpictures::randomPicture(size.width, size.height, 5);
        const HeadFinding face = findHeads({.row = &headScore("face")}, picture);
        if (!face.searched) {
            EXPECT_FALSE(face.found);
        }
        // Every radius kept has a centre whose head outline fits: the lab's
        // landscape and explanation at any radius read inside the picture.
        const auto prepared = prepareHeadPicture(headScore("face"), picture, {});
        for (const std::int32_t radius : {4, 30, 400}) {
            const HeadLandscape land = headLandscape(*prepared, radius);
            if (land.width == 0) continue;
            EXPECT_EQ(explainPlacement(*prepared, land.best).answer.score, land.bestScore);
        }
        // The edge score answers as the command does: its start when nothing
        // fits.
        const HeadFinding edge = findHeads({.row = &headScore("edge")}, picture);
        ASSERT_TRUE(edge.found);
        EXPECT_EQ(edge.searched, size.width >= 33 && size.height >= 39); // radius 16 fits
        if (!edge.searched) {
            EXPECT_EQ(edge.heads[0].score, 0);
            EXPECT_EQ(edge.heads[0].x, 8);
        }
    }
}

TEST(HeadScores, BelowTheThresholdThereIsNoHead) {
    const HeadScoreRow& face = headScore("face");
    TBitmap flat(320, 240);
    fill(flat, {128, 128, 128});
    const HeadFinding none = findHeads({.row = &face}, flat);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.heads.empty());
    EXPECT_TRUE(none.searched);
    EXPECT_LT(none.best.score, face.defaults()[facescore::kMinScore]);

    const TBitmap picture = facePicture(320, 240, 160, 120, 40, kGreyFace, kGreyBackground);
    const auto prepared = prepareHeadPicture(face, picture, {});
    const HeadFinding any = findHeads(*prepared, 0);
    ASSERT_TRUE(any.found);
    const std::int32_t best = any.heads[0].score;
    EXPECT_TRUE(findHeads(*prepared, best).found);
    const HeadFinding above = findHeads(*prepared, best + 1);
    EXPECT_FALSE(above.found);
    EXPECT_EQ(above.best.score, best); // what came closest is still told
}

TEST(HeadScores, TheKBestAnswersDoNotOverlap) {
    TBitmap picture(480, 240);
    fill(picture, kGreyBackground);
    drawFace(picture, 80, 110, 34, kGreyFace);
    drawFace(picture, 240, 120, 40, kGreyFace);
    drawFace(picture, 400, 115, 30, kGreyFace);
    const auto prepared = prepareHeadPicture(headScore("face"), picture, {});
    const HeadFinding f = findHeads(*prepared, 0, 3);
    ASSERT_EQ(f.heads.size(), 3u);
    for (std::size_t i = 0; i < f.heads.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(f.heads[i].score, f.heads[i - 1].score);
        }
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(overlap(f.heads[i], f.heads[j])) << i << " and " << j;
    }
    std::vector<int> xs;
    for (const HeadAnswer& h : f.heads)
        xs.push_back(h.x + 3);
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 80, 8);
    EXPECT_NEAR(xs[1], 240, 8);
    EXPECT_NEAR(xs[2], 400, 8);
    // The first of the K is the single answer.
    EXPECT_EQ(findHeads(*prepared, 0).heads[0].placement, f.heads[0].placement);

    // Overlap is of the ellipses: touching radii apart sideways, 1.2 times
    // that up and down.
    HeadAnswer a, b;
    a.x = a.y = b.x = b.y = 0;
    a.radius = b.radius = 10;
    b.x = 19;
    EXPECT_TRUE(overlap(a, b));
    b.x = 20;
    EXPECT_FALSE(overlap(a, b));
    b.x = 0;
    b.y = 23;
    EXPECT_TRUE(overlap(a, b));
    b.y = 24;
    EXPECT_FALSE(overlap(a, b));
}

TEST(HeadLandscape, AgreesWithTheSearchAndTheExplanation) {
    const TBitmap picture = facePicture(320, 240, 150, 120, 40, kGreyFace, kGreyBackground);
    for (const HeadScoreRow& row : headScores()) {
        SCOPED_TRACE(std::string(row.name));
        const auto prepared = prepareHeadPicture(row, picture, {});
        const HeadFinding f = findHeads(*prepared, 0);
        ASSERT_TRUE(f.found);
        const HeadLandscape land = headLandscape(*prepared, f.heads[0].radius);
        ASSERT_GT(land.width, 0);
        EXPECT_EQ(land.radius, f.heads[0].radius);
        const Placement& at = f.heads[0].placement;
        EXPECT_EQ(land.scores[std::size_t(at.y) * std::size_t(land.width) + std::size_t(at.x)],
                  f.heads[0].score);
        EXPECT_GE(land.bestScore, f.heads[0].score);
        // A few points of the map: what explaining the point says.
        std::mt19937 random(7);
        const HeadLevel& level = prepared->levels()[std::size_t(land.level)];
        const HeadLevel::Centres& c = level.centres[std::size_t(land.radiusIndex)];
        for (int i = 0; i < 5; ++i) {
            const std::int32_t x =
                c.xMin + std::int32_t(random() % std::uint32_t(c.xMax - c.xMin + 1));
            const std::int32_t y =
                c.yMin + std::int32_t(random() % std::uint32_t(c.yMax - c.yMin + 1));
            Placement near;
            ASSERT_TRUE(nearestPlacement(*prepared, level.toPicture(x), level.toPicture(y),
                                         land.radius, near));
            EXPECT_EQ(near, (Placement{land.level, land.radiusIndex, x, y}));
            EXPECT_EQ(explainPlacement(*prepared, near).answer.score,
                      land.scores[std::size_t(y) * std::size_t(land.width) + std::size_t(x)]);
        }
    }
}

TEST(FollowingAScore, EqualsTheFullSearchWhereItRefreshesAndHoldsOnBetween) {
    const HeadScoreRow& face = headScore("face");
    FollowSettings follow;
    follow.refreshEvery = 3;
    HeadFollowing following(face, {}, {}, follow);
    int refreshes = 0;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        const int cx = 120 + 6 * frame;
        const TBitmap picture = facePicture(320, 240, cx, 120, 40, kGreyFace, kGreyBackground);
        const FollowedFrame f = following.follow(picture);
        ASSERT_TRUE(f.finding.found);
        EXPECT_EQ(f.fullSearch, frame % 3 == 0);
        if (f.fullSearch) {
            ++refreshes;
            const HeadFinding single = findHeads({.row = &face}, picture);
            EXPECT_EQ(f.finding.heads[0].placement, single.heads[0].placement);
            EXPECT_EQ(f.finding.heads[0].score, single.heads[0].score);
        }
        expectOn(f.finding.heads[0], cx, 120, 40);
        // Smoothed: between the last shown and this frame's answer.
        EXPECT_NEAR(f.shown.x + 3, cx, 10);
    }
    EXPECT_EQ(refreshes, 3);

    // A head that leaves: the window finds nothing, the full search neither.
    TBitmap empty(320, 240);
    fill(empty, kGreyBackground);
    const FollowedFrame gone = following.follow(empty);
    EXPECT_TRUE(gone.fullSearch);
    EXPECT_FALSE(gone.finding.found);
}

// Near the last head only the part of the frame the window reads is
// prepared: on a textured frame, at the frame's corner, for a small head and
// in colour, the part scores the window's placements as the whole frame does.
TEST(FollowingAScore, APartOfTheFrameScoresTheWindowAsTheWholeFrameDoes) {
    const HeadScoreRow& face = headScore("face");
    std::mt19937 random(11);
    struct Case {
        const char* name;
        int cx, cy, r;
        bool colour;
    };
    for (const Case c : {Case{"middle", 330, 200, 30, false}, Case{"small", 500, 120, 14, false},
                         Case{"top left", 40, 70, 24, false}, Case{"colour", 300, 200, 32, true}}) {
        SCOPED_TRACE(c.name);
        TBitmap frame(640, 360);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                std::uint8_t* p = frame.row(y) + 3 * x;
                const int v = 40 + int(random() % 80);
                p[0] = std::uint8_t(c.colour ? v + 60 : v);
                p[1] = std::uint8_t(v);
                p[2] = std::uint8_t(c.colour ? v / 2 : v);
            }
        drawFace(frame, c.cx, c.cy, c.r, c.colour ? kSkin : kGreyFace);
        const auto whole = prepareHeadPicture(face, frame, {});
        HeadWindow window;
        window.xMin = c.cx - 3 - c.r / 2;
        window.xMax = c.cx - 3 + c.r / 2;
        window.yMin = c.cy - 3 - c.r * 6 / 10;
        window.yMax = c.cy - 3 + c.r * 6 / 10;
        window.radiusMin = c.r * 4 / 5;
        window.radiusMax = c.r * 5 / 4;
        const HeadRegion part = whole->prepareWindow(frame, window);
        ASSERT_TRUE(part.picture);
        EXPECT_LT(double(part.picture->width()) * part.picture->height(), 0.6 * 640 * 360);
        HeadWindow inPart = window;
        inPart.xMin -= part.dx;
        inPart.xMax -= part.dx;
        inPart.yMin -= part.dy;
        inPart.yMax -= part.dy;
        const HeadFinding expected = findHeads(*whole, 0, 3, window);
        const HeadFinding got = findHeads(*part.picture, 0, 3, inPart);
        ASSERT_TRUE(expected.found);
        ASSERT_EQ(got.heads.size(), expected.heads.size());
        for (std::size_t i = 0; i < got.heads.size(); ++i) {
            EXPECT_EQ(got.heads[i].x + part.dx, expected.heads[i].x) << i;
            EXPECT_EQ(got.heads[i].y + part.dy, expected.heads[i].y) << i;
            EXPECT_EQ(got.heads[i].radius, expected.heads[i].radius) << i;
            EXPECT_EQ(got.heads[i].score, expected.heads[i].score) << i;
        }
    }
    // A frame of another size, or a window without bounds: the whole frame.
    const TBitmap other = facePicture(320, 240, 160, 120, 30, kGreyFace, kGreyBackground);
    const auto whole = prepareHeadPicture(
        face, facePicture(640, 360, 300, 180, 30, kGreyFace, kGreyBackground), {});
    HeadWindow near{290, 310, 170, 190, 24, 38};
    EXPECT_FALSE(whole->prepareWindow(other, near).picture);
    EXPECT_FALSE(whole->prepareWindow(other, HeadWindow{}).picture);
    // The edge score prepares whole frames only.
    const auto edge = prepareHeadPicture(headScore("edge"), other, {});
    EXPECT_FALSE(edge->prepareWindow(other, near).picture);
}

// Following with each frame prepared again into the picture followed, or as
// the part near the head, gives what preparing every frame whole gives, for
// every row (the edge score at several reductions): a textured colour frame
// with a head that moves, nears the corner and the last column and row,
// leaves and comes back elsewhere, and a frame of another size.
TEST(FollowingAScore, PartsOfFramesFollowAsWholeFramesDo) {
    struct Run {
        const HeadScoreRow* row;
        int reduction;
    };
    std::vector<Run> runs;
    for (const HeadScoreRow& row : headScores())
        runs.push_back({&row, 1});
    runs.push_back({&headScore("edge"), 2});
    runs.push_back({&headScore("edge"), kAutoReduction});
    struct Head {
        int cx, cy, r;
    };
    std::vector<Head> heads;
    for (int i = 0; i < 7; ++i)
        heads.push_back({150 - 16 * i, 120 - 12 * i, 30}); // to the top left corner
    heads.push_back({0, 0, 0});                            // gone
    for (int i = 0; i < 7; ++i)
        heads.push_back({250 + 9 * i, 170 + 8 * i, 26 + i}); // to the bottom right
    std::mt19937 random(3);
    auto frameOf = [&](int width, int height, const Head& h) {
        TBitmap frame(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = frame.row(y) + 3 * x;
                const int v = 40 + int(random() % 90);
                p[0] = std::uint8_t(v + 40);
                p[1] = std::uint8_t(v);
                p[2] = std::uint8_t(v / 2 + 20);
            }
        if (h.r > 0) drawFace(frame, h.cx, h.cy, h.r, kSkin);
        return frame;
    };
    std::vector<TBitmap> frames;
    for (const Head& h : heads)
        frames.push_back(frameOf(320, 240, h));
    frames.push_back(frameOf(300, 220, {150, 110, 30}));
    frames.push_back(frameOf(300, 220, {156, 114, 30}));
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.row->name) + " at reduction " + std::to_string(run.reduction));
        HeadSettings settings;
        settings.reduction = run.reduction;
        FollowSettings parts, wholeFrames;
        parts.refreshEvery = wholeFrames.refreshEvery = 6;
        wholeFrames.partsOfFrames = false;
        HeadFollowing following(*run.row, settings, {}, parts);
        HeadFollowing reference(*run.row, settings, {}, wholeFrames);
        int near = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const FollowedFrame got = following.follow(frames[i]);
            const FollowedFrame expected = reference.follow(frames[i]);
            near += !expected.fullSearch && expected.finding.found;
            EXPECT_EQ(got.fullSearch, expected.fullSearch);
            ASSERT_EQ(got.finding.found, expected.finding.found);
            ASSERT_EQ(got.finding.heads.size(), expected.finding.heads.size());
            for (std::size_t k = 0; k < got.finding.heads.size(); ++k) {
                const HeadAnswer& a = got.finding.heads[k];
                const HeadAnswer& b = expected.finding.heads[k];
                EXPECT_EQ(std::vector<int>({a.x, a.y, a.radius, a.score}),
                          std::vector<int>({b.x, b.y, b.radius, b.score}));
            }
            EXPECT_EQ(got.finding.best.score, expected.finding.best.score);
            if (got.finding.found) {
                EXPECT_EQ(got.shown.x, expected.shown.x);
                EXPECT_EQ(got.shown.y, expected.shown.y);
                EXPECT_EQ(got.shown.radius, expected.shown.radius);
            }
        }
        // The head was followed near its last place on most frames.
        EXPECT_GE(near, 6);
    }
}

// A picture prepared again near a head scores every placement of the window
// as the frame prepared anew does: windows in the middle, over the corners
// and past the last column and row, at reductions 1, 2 and 4. Rows that
// prepare whole frames only say so and change nothing.
TEST(FollowingAScore, PreparedAgainNearAHeadScoresTheWindowAsAFreshFrame) {
    std::mt19937 random(9);
    auto textured = [&](int width, int height) {
        TBitmap frame(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = frame.row(y) + 3 * x;
                p[0] = p[1] = std::uint8_t(random());
                p[2] = std::uint8_t(random() % 3 == 0 ? 255 : 40 + random() % 60);
            }
        return frame;
    };
    const TBitmap first = textured(203, 157);
    for (const int reduction : {1, 2, 4}) {
        SCOPED_TRACE(reduction);
        HeadSettings settings;
        settings.reduction = reduction;
        settings.minRadius = 8;
        settings.maxRadius = 32;
        const auto kept = prepareHeadPicture(headScore("edge"), first, settings);
        for (const HeadWindow& window :
             {HeadWindow{90, 110, 70, 85, 16, 24}, HeadWindow{-20, 25, -15, 25, 0, 40},
              HeadWindow{180, 230, 140, 170, 10, 20}, HeadWindow{40, 43, 60, 63, 28, 32}}) {
            SCOPED_TRACE(testing::Message() << window.xMin << " " << window.yMin);
            const TBitmap frame = textured(203, 157);
            ASSERT_TRUE(kept->prepareAgain(frame, window));
            const auto fresh = prepareHeadPicture(headScore("edge"), frame, settings);
            const HeadLevel& level = fresh->levels().front();
            std::vector<double> parts(fresh->partCount());
            int compared = 0;
            for (int k = 0; k < int(level.radii.size()); ++k) {
                const std::int32_t r = level.radii[std::size_t(k)] * level.reduction;
                if (r < window.radiusMin || r > window.radiusMax) continue;
                const HeadLevel::Centres& c = level.centres[std::size_t(k)];
                for (std::int32_t y = c.yMin; y <= c.yMax; ++y)
                    for (std::int32_t x = c.xMin; x <= c.xMax; ++x) {
                        const std::int32_t px = level.toPicture(x), py = level.toPicture(y);
                        if (px < window.xMin || px > window.xMax || py < window.yMin ||
                            py > window.yMax)
                            continue;
                        const Placement at{0, k, x, y};
                        ASSERT_EQ(kept->score(at, parts), fresh->score(at, parts))
                            << k << " " << x << " " << y;
                        ++compared;
                    }
            }
            EXPECT_GT(compared, 0);
        }
        // The whole frame again: the single picture's search.
        const TBitmap frame = textured(203, 157);
        ASSERT_TRUE(kept->prepareAgain(frame, HeadWindow{}));
        const HeadFinding again = findHeads(*kept, 0);
        const HeadFinding fresh = findHeads({.settings = settings}, frame);
        EXPECT_EQ(again.heads[0].placement, fresh.heads[0].placement);
        EXPECT_EQ(again.heads[0].score, fresh.heads[0].score);
        // A frame of another size is not this picture's.
        EXPECT_FALSE(kept->prepareAgain(textured(200, 157), HeadWindow{}));
    }
    const auto face = prepareHeadPicture(headScore("face"), first, {});
    EXPECT_FALSE(face->prepareAgain(first, HeadWindow{90, 110, 70, 85, 16, 24}));
}

// How to add a head score, done for real: one function and one row
// (support/imaging/DarkScore.h, a dark blob on light ground); the command
// line, presets and the lab take it through their score tables in their own
// tests.
TEST(HowToAddAHeadScore, OneFunctionAndOneRow) {
    TBitmap picture(320, 240);
    fill(picture, {230, 230, 230});
    ellipse(picture, 200, 100, 30, 36, {20, 20, 20});
    const HeadFinding f = findHeads({.row = &testscores::kDark}, picture);
    ASSERT_TRUE(f.found);
    EXPECT_NEAR(f.heads[0].x + 3, 200, 4);
    EXPECT_NEAR(f.heads[0].y + 3, 100, 4);
    EXPECT_NEAR(f.heads[0].radius, 30, 5);
    EXPECT_GT(f.heads[0].score, 700);
    const auto prepared = prepareHeadPicture(testscores::kDark, picture, {});
    const HeadExplanation e = explainPlacement(*prepared, f.heads[0].placement);
    EXPECT_EQ(e.answer.score, f.heads[0].score);
    EXPECT_EQ(e.parts.size(), 2u);
    // Its threshold and its numbers' range hold as any row's.
    TBitmap dark(320, 240);
    fill(dark, {20, 20, 20});
    EXPECT_FALSE(findHeads({.row = &testscores::kDark}, dark).found);
    EXPECT_THROW(findHeads({.row = &testscores::kDark, .numbers = {-1}}, picture), EHeadScoreError);
}
