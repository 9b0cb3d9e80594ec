// The histogram rule: a fit scores exactly what running the rule scores in
// every space and at both ends of the levels, a mask the model can express is
// reproduced, colours never seen are never skin, the explanation names the
// cell's counts and the threshold, the model file is read back or refused
// naming what is wrong, and input nothing can be fitted to gets a message.
#include "imaging/SkinHistogram.h"

#include "base/Exceptions.h"
#include "imaging/PixelKernels.h"
#include "imaging/RuleExplain.h"
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogramCells.h"

#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using imaging::FitGoal;
using imaging::FitObjective;
using imaging::HistogramCounts;
using imaging::HistogramSpace;
using imaging::Scores;
using imaging::TruthSkin;

const imaging::PixelRule& histogramRule() {
    return imaging::pixelRule("histogram");
}

// White where `skin` takes the colour, black elsewhere.
template <class Skin> TBitmap maskWhere(const TBitmap& picture, Skin skin) {
    TBitmap mask(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ColourWord c = picture.pixel(x, y);
            if (skin(redOf(c), greenOf(c), blueOf(c))) mask.setPixel(x, y, clWhite);
        }
    return mask;
}

// values is the packed form of a fit: the threshold in values[0], then the model. The rule is
// prepared from it once and then run over the pixels, a separate path from the counts that
// fitHistogram scores from.
Scores runScores(const std::vector<double>& values, const TBitmap& picture, const TBitmap& mask) {
    const imaging::PreparedRule prepared(histogramRule(), values, imaging::pixelKernels());
    TBitmap work;
    prepared.run(picture, work);
    return imaging::scoreResultAgainstTruth(histogramRule(), picture, work, values, mask,
                                            TruthSkin::NonBlack);
}

// The default HSV box's mask, with every tenth pixel's truth flipped, so
// cells hold both kinds.
TBitmap noisyHsvMask(const TBitmap& picture) {
    const std::vector<double> hsv = imaging::pixelRule("hsv").defaults();
    TBitmap mask = maskWhere(picture, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return imaging::isSkinHsvLiteral(r, g, b, hsv);
    });
    // i numbers the pixels row by row: on a picture 160 wide, i = 170 is x = 10, y = 1. Skin turns
    // black and the rest white, so a tenth of the truth contradicts the box.
    for (int i = 0; i < mask.width() * mask.height(); i += 10) {
        const int x = i % mask.width(), y = i / mask.width();
        mask.setPixel(x, y, mask.pixel(x, y) == 0 ? clWhite : ColourWord(0));
    }
    return mask;
}

TEST(HistogramFit, ScoresWhatRunningTheRuleScoresInEverySpace) {
    const TBitmap picture = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    const TBitmap mask = noisyHsvMask(picture);
    // One set of counts serves all the spaces, levels and objectives below, as sorting the colours
    // into cells is left to the fit. The picture is read only once.
    HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    const FitObjective objectives[] = {
        {FitGoal::F1, 0}, {FitGoal::Youden, 0}, {FitGoal::RecallAtFpr, 0.05}};
    for (const HistogramSpace space :
         {HistogramSpace::Rgb, HistogramSpace::YCrCb, HistogramSpace::Hsv})
        for (const int levels : {32, 64})
            for (const FitObjective& objective : objectives) {
                SCOPED_TRACE(std::string(imaging::histogramSpaceName(space)) + " " +
                             std::to_string(levels) + " " + imaging::objectiveText(objective));
                const imaging::HistogramFit fit =
                    imaging::fitHistogram(counts, space, levels, objective);
                const Scores run =
                    runScores(imaging::packModel(fit.threshold, fit.model), picture, mask);
                // The fit adds up its scores from cells, the run from pixels. They agree only if
                // both put each colour into the same cell and compare it with the threshold in the
                // same way, even where a cell's ratio is the threshold itself.
                EXPECT_EQ(run.tp, fit.scores.tp);
                EXPECT_EQ(run.fp, fit.scores.fp);
                EXPECT_EQ(run.fn, fit.scores.fn);
                if (objective.goal == FitGoal::RecallAtFpr) {
                    EXPECT_LE(double(run.fp) / double(run.fp + run.tn), 0.05);
                }
            }
}

TEST(HistogramFit, ReproducesAMaskOfWholeCellsAndNeverTakesUnseenColours) {
    const TBitmap picture = testpictures::randomPicture(120, 90, 7);
    // Whole RGB cells at 32 levels: red in its upper half, blue in its lower.
    const TBitmap mask = maskWhere(
        picture, [](std::uint8_t r, std::uint8_t, std::uint8_t b) { return r >= 128 && b < 64; });
    HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    // Red 128 and blue 64 are cell borders at both levels: cells are 256 / 32 = 8 or 256 / 64 = 4
    // values wide, and both numbers divide by each. No cell is part skin and part not, so a fit
    // without errors exists.
    for (const int levels : {32, 64}) {
        const imaging::HistogramFit fit =
            imaging::fitHistogram(counts, HistogramSpace::Rgb, levels, {});
        EXPECT_EQ(fit.scores.fp + fit.scores.fn, 0) << levels;
        // Not const, because the threshold in values[0] is lowered further down while the model
        // stays as it is.
        std::vector<double> values = imaging::packModel(fit.threshold, fit.model);
        const Scores run = runScores(values, picture, mask);
        EXPECT_EQ(run.fp + run.fn, 0) << levels;
        // A skin-looking colour whose model cell the picture does not hold is
        // no skin, even at the lowest threshold.
        values[0] = imaging::kHistogramBounds[0].lowest;
        // Fifty unseen colours are enough, and the check after the loop makes sure that many were
        // found. Without it the test would pass even if the loop skipped every cell.
        int unseen = 0;
        for (int cell = 0; cell < imaging::kLookupCells && unseen < 50; ++cell) {
            const auto c = imaging::lookupCentre(cell);
            // The lookup's cells and the model's cells are different grids, so the lookup cell's
            // centre is a colour that still has to be placed in the model. Asking the model with
            // the lookup cell's number would read the counts of some other colour.
            const std::size_t modelCell = std::size_t(fit.model.cellOf(c[0], c[1], c[2]));
            if (fit.model.skin[modelCell] + fit.model.other[modelCell] > 0 || c[0] < 128 ||
                c[2] >= 64)
                continue;
            EXPECT_FALSE(imaging::isSkinHistogramLiteral(c[0], c[1], c[2], values));
            ++unseen;
        }
        EXPECT_EQ(unseen, 50);
    }
}

// The table the fast form runs holds the literal decision of every lookup
// cell: in every space, at both ends of the levels and between, for
// thresholds on cells' own ratios (where ≥ and the logarithm's rounding
// decide), just below one, and far beyond any ratio.
TEST(HistogramRule, ItsTableIsTheLiteralDecisionOfEveryCell) {
    const TBitmap picture = testpictures::randomPicture(160, 120, 11);
    const TBitmap mask = noisyHsvMask(picture);
    HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    for (const HistogramSpace space :
         {HistogramSpace::Rgb, HistogramSpace::YCrCb, HistogramSpace::Hsv})
        for (const int levels : {32, 47, 64}) {
            SCOPED_TRACE(std::string(imaging::histogramSpaceName(space)) + " " +
                         std::to_string(levels));
            // The 0.0 only fills the threshold's place in the packed values. The thresholds under
            // test are handed to histogramCellBits separately.
            std::vector<double> values =
                imaging::packModel(0.0, imaging::modelOfCounts(counts, space, levels));
            std::vector<double> ratios(imaging::kLookupCells);
            for (int c = 0; c < imaging::kLookupCells; ++c)
                ratios[std::size_t(c)] = imaging::histogramCellRatio(c, values);
            // Only finite ratios can serve as thresholds here. Cells whose ratio is not finite
            // stay in ratios, so their verdicts are still compared below.
            std::vector<double> seen;
            for (const double r : ratios)
                if (std::isfinite(r)) seen.push_back(r);
            std::sort(seen.begin(), seen.end());
            // An assertion that stops the test, since front() and the indexing below need elements
            // to read.
            ASSERT_GT(seen.size(), 100u);
            // A ratio that some cell really has. As the threshold it must still take that cell,
            // because the comparison is ≥; one double higher must drop it, and one double lower
            // must keep it. A table built with > or with a rounded threshold would fail here.
            const double middle = seen[seen.size() / 2];
            // More than the eight a cell's verdicts byte holds at once.
            const std::vector<double> thresholds = {seen.front(),
                                                    middle,
                                                    std::nextafter(middle, -HUGE_VAL),
                                                    std::nextafter(middle, HUGE_VAL),
                                                    seen.back(),
                                                    -800.0,
                                                    800.0,
                                                    0.0,
                                                    seen[seen.size() / 8],
                                                    seen[seen.size() / 4],
                                                    seen[3 * seen.size() / 4],
                                                    seen[7 * seen.size() / 8]};
            // Twelve thresholds do not fit the eight of one byte, so the call has to go on to a
            // second batch. The tables come back in the order of the thresholds, tables[t] for
            // thresholds[t].
            const std::vector<imaging::CellBits> tables =
                imaging::histogramCellBits(values, thresholds, imaging::pixelKernels());
            for (std::size_t t = 0; t < thresholds.size(); ++t) {
                // Differences are counted and checked once for each threshold, so a fault gives
                // one line with a number instead of a failure for each cell.
                int wrong = 0;
                for (int c = 0; c < imaging::kLookupCells; ++c)
                    wrong += imaging::cellTaken(tables[t].data(), c) !=
                             (ratios[std::size_t(c)] >= thresholds[t]);
                EXPECT_EQ(wrong, 0) << "threshold " << thresholds[t];
            }
        }
}

// Every build's kernel over pixels is the literal rule, pixel for pixel, in
// both channel orders: in every space at both ends of the levels and between,
// at a threshold that takes half the cells holding skin, on a random picture
// the model was counted from, of a size that leaves whole chunks, a last step
// and single pixels.
TEST(HistogramRule, EveryBuildIsTheLiteralRuleOnRandomPixels) {
    // 1031 * 13 = 13,403 pixels, an odd number, so a kernel that steps by any even number of
    // pixels has some left over at the end.
    const TBitmap picture = testpictures::randomPicture(1031, 13, 17);
    const TBitmap mask =
        maskWhere(picture, [](std::uint8_t r, std::uint8_t, std::uint8_t) { return r >= 128; });
    HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    const std::size_t count = std::size_t(picture.width()) * std::size_t(picture.height());
    // The scalar build is put in by hand and the builds this machine can run follow, so the loop
    // has something to test on any processor.
    std::vector<const imaging::PixelKernels*> builds{&imaging::scalarPixelKernels()};
    for (const imaging::PixelKernels* build : imaging::runnablePixelKernels())
        builds.push_back(build);
    for (const HistogramSpace space :
         {HistogramSpace::Rgb, HistogramSpace::YCrCb, HistogramSpace::Hsv})
        for (const int levels : {32, 47, 64}) {
            const imaging::HistogramModel model = imaging::modelOfCounts(counts, space, levels);
            std::vector<double> ratios;
            // Only cells with skin in them count here. The middle of their sorted ratios becomes
            // the threshold, so that at least half of these cells are taken and the comparison
            // below sees both verdicts.
            for (int c = 0; c < model.cells(); ++c)
                if (model.skin[std::size_t(c)] > 0) ratios.push_back(model.logRatio(c));
            std::sort(ratios.begin(), ratios.end());
            const std::vector<double> values = imaging::packModel(ratios[ratios.size() / 2], model);
            for (const imaging::PixelKernels* build : builds) {
                SCOPED_TRACE(std::string(imaging::histogramSpaceName(space)) + " " +
                             std::to_string(levels) + " " + build->name);
                // The channel order is an argument of the run, not of the preparation, so one
                // prepared rule has to serve both orders.
                const imaging::PreparedRule prepared(histogramRule(), values, *build);
                std::vector<std::uint8_t> out(3 * count);
                for (const imaging::ChannelOrder order :
                     {imaging::ChannelOrder::Bgr, imaging::ChannelOrder::Rgb}) {
                    // The whole picture goes through as one run of 3 * count bytes, which relies
                    // on rows that follow each other without padding. The same bytes are read in
                    // both orders, so the second pass tests other colours, not the same ones
                    // rearranged.
                    prepared.runPixels(picture.bits(), out.data(), count, order);
                    // Red is byte 2 in BGR and byte 0 in RGB, which puts blue at 2 - red in both;
                    // green is byte 1 either way.
                    const int red = order == imaging::ChannelOrder::Bgr ? 2 : 0;
                    int wrong = 0, taken = 0;
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint8_t* in = picture.bits() + 3 * i;
                        const std::uint8_t* o = out.data() + 3 * i;
                        const bool skin =
                            imaging::isSkinHistogramLiteral(in[red], in[1], in[2 - red], values);
                        // A taken pixel must come out unchanged and any other one white. For an
                        // input pixel that is white already the two outcomes look the same, so it
                        // cannot show an error.
                        const bool white = o[0] == 0xFF && o[1] == 0xFF && o[2] == 0xFF;
                        const bool same = o[0] == in[0] && o[1] == in[1] && o[2] == in[2];
                        wrong += !(skin ? same : white);
                        taken += skin;
                    }
                    EXPECT_EQ(wrong, 0) << (order == imaging::ChannelOrder::Bgr ? "BGR" : "RGB");
                    // More than 268 of the 13,403 pixels must be taken. A rule that turned
                    // everything white would otherwise agree with itself and prove nothing.
                    EXPECT_GT(taken, int(count / 50));
                }
            }
        }
}

TEST(HistogramRule, WithoutAModelIsTheDefaultHsvBoxAtTheCellCentres) {
    const std::vector<double> hsv = imaging::pixelRule("hsv").defaults();
    const std::vector<double> values = histogramRule().defaults();
    for (int cell = 0; cell < imaging::kLookupCells; cell += 97) {
        // The centre is the colour at which both rules must agree. Another colour of the same cell
        // may lie across one of the box's bounds, so arbitrary colours would be no fair
        // comparison.
        const auto c = imaging::lookupCentre(cell);
        EXPECT_EQ(imaging::isSkinHistogramLiteral(c[0], c[1], c[2], values),
                  imaging::isSkinHsvLiteral(c[0], c[1], c[2], hsv));
    }
}

TEST(HistogramRule, ExplainsTheCellsCountsAndTheRatioAgainstTheThreshold) {
    const TBitmap picture = testpictures::randomPicture(64, 64, 3);
    const TBitmap mask =
        maskWhere(picture, [](std::uint8_t r, std::uint8_t, std::uint8_t) { return r >= 128; });
    HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    const imaging::HistogramFit fit = imaging::fitHistogram(counts, HistogramSpace::Rgb, 32, {});
    const std::vector<double> values = imaging::packModel(fit.threshold, fit.model);
    // A pixel of the counted picture, so its cell holds at least one count and the explanation has
    // something to show.
    const ColourWord c = picture.pixel(5, 5);
    const imaging::Explanation e =
        imaging::explainColour(histogramRule(), redOf(c), greenOf(c), blueOf(c), values);
    ASSERT_EQ(e.channels.size(), 4u);
    EXPECT_EQ(e.channels[0].name, "skin");
    EXPECT_EQ(e.channels[1].name, "non-skin");
    EXPECT_EQ(e.channels[2].name, "ln ratio");
    EXPECT_EQ(e.channels[3].name, "threshold");
    EXPECT_EQ(e.channels[3].value, fit.threshold);
    // The verdict is checked from three sides: the ratio shown against the threshold shown, the
    // literal rule, and the deciding bound, which is named only when the colour is refused.
    EXPECT_EQ(e.accepted, e.channels[2].value >= fit.threshold);
    EXPECT_EQ(e.accepted, imaging::isSkinHistogramLiteral(redOf(c), greenOf(c), blueOf(c), values));
    EXPECT_EQ(e.accepted, e.decidingBound.empty());
}

TEST(HistogramModelFile, ReadsBackWhatIsWrittenAndRefusesDamageNamingIt) {
    const TBitmap picture = testpictures::randomPicture(40, 40, 5);
    HistogramCounts counts;
    counts.add(picture, noisyHsvMask(picture), TruthSkin::NonBlack);
    const imaging::HistogramModel model = imaging::modelOfCounts(counts, HistogramSpace::Hsv, 32);
    const std::vector<std::uint8_t> bytes = imaging::writeModelFile(model);
    const imaging::HistogramModel back = imaging::readModelFile(bytes, HistogramSpace::Hsv);
    EXPECT_EQ(back.skin, model.skin);
    EXPECT_EQ(back.other, model.other);
    EXPECT_EQ(back.levels, 32);

    // One damage to a good file: the byte at `at` is set to `value`, the file is cut to `size`,
    // and it is read as the space `expected`. Rows with 'Q' at 0 write the byte that is there
    // already, so only their size or space is wrong.
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
        HistogramSpace expected;
        const char* message;
    };
    // The offsets follow the file's layout: version at 8, space at 12, levels at 16, and
    // eight-byte counts from 24 on with the low byte first. Byte 24 + 7 is therefore the top byte
    // of the first count. A change of the layout has to be carried over here.
    const Damage damages[] = {
        {"magic", 0, 'X', bytes.size(), HistogramSpace::Hsv, "not a skin histogram model"},
        {"version", 8, 2, bytes.size(), HistogramSpace::Hsv, "version 2"},
        {"another space", 0, 'Q', bytes.size(), HistogramSpace::Rgb, "in hsv, not rgb"},
        {"no such space", 12, 9, bytes.size(), HistogramSpace::Hsv, "no colour space"},
        {"levels", 16, 31, bytes.size(), HistogramSpace::Hsv, "31 levels"},
        {"truncated", 0, 'Q', bytes.size() - 8, HistogramSpace::Hsv, "bytes, not the"},
        {"header only", 0, 'Q', 10, HistogramSpace::Hsv, "not a skin histogram model"},
        {"huge count", 24 + 7, 0xff, bytes.size(), HistogramSpace::Hsv, "too large"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from a fresh copy, so damages do not add up. The byte is set before the
        // cut because `at` is an index into the full file.
        std::vector<std::uint8_t> damaged = bytes;
        damaged[d.at] = d.value;
        damaged.resize(d.size);
        try {
            imaging::readModelFile(damaged, d.expected);
            ADD_FAILURE() << "read";
        } catch (const EConvertError& e) {
            EXPECT_NE(e.message().find(d.message), std::string::npos) << e.message();
        }
    }

    // Counts as large as fitting counts hold (2^52 pixels in all) read back,
    // however they lie in the cells; one pixel more is refused.
    imaging::HistogramModel large = model;
    std::fill(large.skin.begin(), large.skin.end(), 0);
    std::fill(large.other.begin(), large.other.end(), 0);
    const std::int64_t most = imaging::CountsBytesHeader::kMostPixels;
    // Two halves of 2^51 add up to the limit of 2^52 exactly. The packed values are doubles, which
    // hold every whole number up to 2^53, so counts of this size lose nothing there.
    large.skin[3] = most / 2;
    large.other[5] = most / 2;
    const imaging::HistogramModel largeBack =
        imaging::readModelFile(imaging::writeModelFile(large), HistogramSpace::Hsv);
    EXPECT_EQ(largeBack.skin, large.skin);
    // The total in `large` was not updated when its cells were changed, so this holds only if the
    // total is worked out from the cells.
    EXPECT_EQ(largeBack.otherTotal, most / 2);
    // One pixel in a third cell brings the sum to 2^52 + 1. No single count is over the limit, so
    // the refusal has to come from the sum.
    large.other[6] = 1;
    try {
        imaging::readModelFile(imaging::writeModelFile(large), HistogramSpace::Hsv);
        ADD_FAILURE() << "read";
    } catch (const EConvertError& e) {
        EXPECT_NE(e.message().find("more than 2^52"), std::string::npos) << e.message();
    }
}

TEST(HistogramFit, RefusesWhatCannotBeFittedSayingWhy) {
    const TBitmap picture = testpictures::randomPicture(20, 20, 9);
    const TBitmap none(20, 20);
    const TBitmap all = maskWhere(picture, [](auto, auto, auto) { return true; });
    TBitmap grey(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            grey.setPixel(x, y, ColourWord(0x808080));
    // Two colours, each half skin: no threshold has no false positives.
    TBitmap two(20, 20), halves(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Each colour fills 200 pixels, and the top half of the picture is skin, so each has
            // 100 skin pixels and 100 others. Taking one colour already gives a false positive
            // rate of 100 / 200 = 0.5.
            two.setPixel(x, y, x < 10 ? ColourWord(0x2040c0) : ColourWord(0xc08040));
            if (y < 10) halves.setPixel(x, y, clWhite);
        }
    // Pointers, because null stands for the case in which no picture is added before the fit.
    struct Case {
        const char* what;
        const TBitmap* picture;
        const TBitmap* mask;
        FitObjective objective;
        const char* message;
    };
    const Case cases[] = {
        {"no pictures", nullptr, nullptr, {}, "no pictures"},
        {"no skin", &picture, &none, {}, "no skin"},
        {"all skin", &picture, &all, {}, "every pixel as skin"},
        {"one colour", &grey, &halves, {}, "single colour"},
        {"unmet", &two, &halves, {FitGoal::RecallAtFpr, 0.0}, "recall@fpr=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistogramCounts counts;
        if (c.picture) counts.add(*c.picture, *c.mask, TruthSkin::NonBlack);
        try {
            imaging::fitHistogram(counts, HistogramSpace::Rgb, 32, c.objective);
            ADD_FAILURE() << "fitted";
        } catch (const Exception& e) {
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
    }
    // These are wrong arguments, not unsuitable data, so they throw std::invalid_argument: a mask
    // one column narrower than its picture, and 65 levels where 64 is the upper end.
    HistogramCounts counts;
    EXPECT_THROW(counts.add(picture, TBitmap(19, 20), TruthSkin::NonBlack), std::invalid_argument);
    EXPECT_THROW(imaging::modelOfCounts(counts, HistogramSpace::Rgb, 65), std::invalid_argument);
}

} // namespace
