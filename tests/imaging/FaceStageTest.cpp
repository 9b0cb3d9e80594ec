// The face score's learned stage: each feature's share adds up to the
// decision the parts show, a stage that refuses leaves the search without a
// head (its best placement still shown), and the fit learns from marked
// pictures deterministically, its threshold by misses + 2 × false heads.
#include "imaging/FaceStage.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/HeadScores.h"
#include "support/imaging/FacePictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace imaging;
using namespace facepictures;

TEST(FaceStage, TheSharesAddUpToTheDecisionAndTheStageDecides) {
    const HeadScoreRow& face = headScore("face");
    const TBitmap picture = facePicture(320, 240, 160, 120, 40, kGreyFace, kGreyBackground);
    std::vector<double> numbers = face.defaults();
    numbers[facescore::kStage] = 0.71;
    const auto prepared = prepareHeadPicture(face, picture, {}, numbers);
    const HeadFinding open = findHeads(*prepared, face.minScore(numbers));
    ASSERT_TRUE(open.searched);
    const HeadExplanation e = explainPlacement(*prepared, open.best.placement);
    double sum = numbers[facescore::kBias];
    for (int f = 0; f < facescore::kFeatures; ++f)
        sum += e.parts[std::size_t(facescore::kFirstShare + f)];
    EXPECT_NEAR(e.parts[facescore::kDecision], sum, 1e-9);
    EXPECT_EQ(e.parts[facescore::kDecision],
              faceDecision(numbers, faceFeatures(e.answer.score, e.parts), {}));
    EXPECT_NEAR(e.parts[facescore::kSize], 40.0 / 240, 0.03);

    // A stage above every decision refuses every candidate: no head, and the
    // best placement is the open stage's.
    for (const double stage : {-50.0, 50.0}) {
        numbers[facescore::kStage] = stage;
        const HeadFinding f = findHeads({.row = &face, .numbers = numbers, .top = 3}, picture);
        EXPECT_EQ(f.found, stage < 0) << stage;
        EXPECT_EQ(f.best.score, open.best.score);
        EXPECT_EQ(f.best.placement, open.best.placement);
    }
}

TEST(FaceStage, LearnsFromMarkedPicturesTheSameEachTime) {
    // Faces at three sizes, marked, beside pictures without one: textures of
    // blocks, searched from a low threshold so that they hold candidates.
    std::vector<double> numbers = headScore("face").defaults();
    numbers[facescore::kMinScore] = 150;
    FaceStageSamples samples(numbers);
    for (const int r : {30, 40, 50}) {
        const TBitmap p = facePicture(320, 240, 160, 120, r, kGreyFace, kGreyBackground);
        // The face's box as the marked sets draw it: 2 r wide, 2.4 r tall.
        const FaceBox box{160.0 - r, 120.0 - 1.2 * r, 2.0 * r, 2.4 * r};
        samples.add(p, std::span(&box, 1));
    }
    std::uint32_t seed = 7;
    for (const int block : {6, 10, 14}) {
        TBitmap t(320, 240);
        std::vector<std::uint8_t> level(std::size_t(320 / block + 1) * (240 / block + 1));
        for (auto& v : level) {
            seed = seed * 1664525u + 1013904223u;
            v = std::uint8_t(40 + (seed >> 24) * 160 / 256);
        }
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                for (int c = 0; c < 3; ++c)
                    t.row(y)[3 * x + c] =
                        level[std::size_t(y / block) * std::size_t(320 / block + 1) +
                              std::size_t(x / block)];
        samples.add(t, {});
    }
    const FaceStageFit fit = fitFaceStage(samples);
    EXPECT_GT(fit.positives, 0);
    EXPECT_GT(fit.negatives, 0);
    EXPECT_EQ(fit.after.faces, 3);
    EXPECT_EQ(fit.after.noFaces, 3);
    // The threshold is the fewest misses + 2 × false heads: never more than
    // with the stage open.
    auto cost = [](const StageOutcome& o) { return (o.faces - o.found) + 2 * o.falseHeads; };
    EXPECT_LE(cost(fit.after), cost(fit.before));
    const StageOutcome check = stageOutcome(samples, fit.numbers);
    EXPECT_EQ(check.found, fit.after.found);
    EXPECT_EQ(check.falseHeads, fit.after.falseHeads);
    checkScoreNumbers(headScore("face"), fit.numbers);
    EXPECT_EQ(fitFaceStage(samples).numbers, fit.numbers);

    // Nothing to learn from: no face marked anywhere.
    FaceStageSamples none;
    none.add(facePicture(320, 240, 160, 120, 40, kGreyFace, kGreyBackground), {});
    EXPECT_THROW(fitFaceStage(none), Exception);
}

TEST(FaceStage, RefusesBoxesOfNoSizeOrOutsideThePicture) {
    FaceStageSamples samples;
    const TBitmap p = facePicture(320, 240, 160, 120, 40, kGreyFace, kGreyBackground);
    for (const FaceBox box : {FaceBox{10, 10, 0, 20}, FaceBox{400, 10, 20, 20},
                              FaceBox{10, -50, 20, 20}, FaceBox{std::nan(""), 0, 20, 20}})
        EXPECT_THROW(samples.add(p, std::span(&box, 1)), std::invalid_argument);
    EXPECT_TRUE(samples.pictures().empty());
}

} // namespace
