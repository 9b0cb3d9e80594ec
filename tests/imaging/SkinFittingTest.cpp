// Fitting a box rule's bounds to masks: a mask a box made is reproduced
// exactly, the fitted F1 is within 0.01 of the best box over every real bound
// (brute force over the pixels), every objective's box meets its condition and
// scores what running the rule scores, and bad input gets a message.
#include "imaging/SkinFitting.h"

#include "base/Exceptions.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using imaging::BoxCounts;
using imaging::BoxFit;
using imaging::FitGoal;
using imaging::FitObjective;
using imaging::PixelRule;
using imaging::Scores;
using imaging::TruthSkin;

// The scores of running the rule (its fast form) with these bounds.
Scores runScores(const PixelRule& rule, const std::vector<TBitmap>& pictures,
                 const std::vector<TBitmap>& masks, const std::vector<double>& bounds) {
    // Counts are summed over the pictures and the ratios are taken once from the totals, so a
    // large picture weighs more than a small one. fitTo pools the pictures in the same way, which
    // is what lets the two be compared count for count. masks[i] must belong to pictures[i].
    std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        TBitmap work;
        rule.fast(pictures[i], work, bounds, imaging::pixelKernels());
        const Scores s = imaging::scoreResultAgainstTruth(rule, pictures[i], work, bounds, masks[i],
                                                          TruthSkin::NonBlack);
        tp += s.tp, fp += s.fp, fn += s.fn, tn += s.tn;
    }
    return imaging::scoresFromCounts(tp, fp, fn, tn);
}

// fitBox sees only the pooled counts, not the pictures, so a box and its scores rest on what
// BoxCounts kept. The tests below use the default-made objective as plain F1.
BoxFit fitTo(const PixelRule& rule, const std::vector<TBitmap>& pictures,
             const std::vector<TBitmap>& masks, FitObjective objective = {}) {
    BoxCounts counts(rule);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        counts.add(pictures[i], masks[i], TruthSkin::NonBlack);
    return imaging::fitBox(counts, objective);
}

TEST(BoxFit, AMaskABoxMadeIsReproducedExactly) {
    const TBitmap picture = testpictures::randomPicture(256, 256, 29);
    struct Case {
        const char* rule;
        // Lower and upper bound of each channel in turn: hue, saturation, value for hsv and Cr, Cb
        // for crcb. A hue pair with the lower bound above the upper one runs through 0, so {5.655,
        // 0.785} takes hues from 5.655 up and those up to 0.785.
        std::vector<double> box;
    };
    const Case cases[] = {
        {"hsv", {0.0, 1.388, 0.23, 0.63, 0.35, 1.0}}, // the defaults
        {"hsv", {0.157, 0.942, 0.1, 0.8, 0.2, 0.9}},
        {"hsv", {5.655, 0.785, 0.25, 0.5, 0.5, 1.0}}, // hue through 0
        {"hsv", {4.712, 0.471, 0.0, 1.0, 0.0, 0.6}},  // through 0, dark
        {"crcb", {133, 173, 77, 127}},                // the defaults
        {"crcb", {90, 200, 40, 160}},
    };
    for (const Case& c : cases) {
        const PixelRule& rule = imaging::pixelRule(c.rule);
        const TBitmap mask = testrules::literalMask(rule, picture, c.box);
        // The fitted bounds need not equal c.box, since different bounds can select the same
        // pixels of this picture. So the test compares counts and masks, not bounds.
        const BoxFit fit = fitTo(rule, {picture}, {mask});
        SCOPED_TRACE(std::string(c.rule) + " box starting " + std::to_string(c.box[0]));
        EXPECT_EQ(fit.scores.fp, 0);
        EXPECT_EQ(fit.scores.fn, 0);
        // With no false positives and no misses F1 is 2tp / 2tp, which is exactly 1, so the
        // comparison needs no tolerance.
        EXPECT_EQ(fit.objective, 1.0);
        EXPECT_EQ(testrules::literalMask(rule, picture, fit.bounds), mask);
    }
}

// A made set: pixels of a few colours, each a skin pixel in the truth with a
// probability of its own, so the best box must trade errors off.
struct MadeSet {
    std::vector<TBitmap> pictures, masks;
    std::vector<ColourWord> palette;
};

// The same seed gives the same set everywhere: the standard fixes the sequence of mt19937, and
// plain remainders avoid the library's distributions, whose results may differ between
// implementations. Adding, removing or reordering a draw changes all that follows it.
MadeSet madeSet(int colours, std::uint32_t seed) {
    std::mt19937 random(seed);
    MadeSet set;
    std::vector<double> skinChance;
    for (int i = 0; i < colours; ++i) {
        // Reddish colours lean to skin; the rest anywhere.
        const bool reddish = i % 2 == 0;
        // A reddish colour has r in 120..249, g at 45 to 84 % of r and b at 50 to 99 % of g, so r
        // > g > b and no channel leaves the byte. For instance r = 200 with 60 % and 75 % gives g
        // = 120 and b = 90.
        const int r = reddish ? 120 + int(random() % 130) : int(random() % 256);
        const int g = reddish ? r * (45 + int(random() % 40)) / 100 : int(random() % 256);
        const int b = reddish ? g * (50 + int(random() % 50)) / 100 : int(random() % 256);
        set.palette.push_back(colourWord(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
        // Reddish colours are skin with a chance of 0.5 to 0.995, the others with 0 to 0.396. The
        // same colour can thus be skin in one pixel and not in the next, and a box that takes it
        // takes both kinds.
        skinChance.push_back(reddish ? 0.5 + 0.5 * (random() % 100) / 100.0
                                     : 0.4 * (random() % 100) / 100.0);
    }
    for (int p = 0; p < 2; ++p) {
        // bruteForceF1 walks 30 rows of 40 pixels with the same fixed numbers, so a change of size
        // here has to be made there too.
        TBitmap picture(40, 30), mask(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::size_t k = random() % set.palette.size();
                picture.setPixel(x, y, TColor(set.palette[k]));
                if ((random() % 1000) / 1000.0 < skinChance[k]) mask.setPixel(x, y, clWhite);
            }
        set.pictures.push_back(picture);
        set.masks.push_back(mask);
    }
    return set;
}

// The best F1 over every box whose bounds are the channels' values of the
// set's colours (every box selects the same colours as one of them), each box
// scored by the literal rule over the pixels' colours.
double bruteForceF1(const PixelRule& rule, const MadeSet& set,
                    const std::vector<std::vector<double>>& channelValues, bool firstWraps) {
    // The pixels of one palette colour, split by the truth. A box takes or leaves a colour as a
    // whole, so these two counts replace a walk over the 2400 pixels for each box tried. The
    // palette's colours must be distinct, as a colour listed twice would be counted in both of its
    // tallies.
    struct Tally {
        ColourWord colour;
        std::int64_t skin = 0, other = 0;
    };
    std::vector<Tally> tallies;
    for (const ColourWord c : set.palette)
        tallies.push_back({c});
    std::int64_t allSkin = 0;
    for (std::size_t p = 0; p < set.pictures.size(); ++p)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const ColourWord c = set.pictures[p].pixel(x, y);
                const bool skin = set.masks[p].pixel(x, y) != 0;
                for (Tally& t : tallies)
                    if (t.colour == c) (skin ? t.skin : t.other) += 1;
                allSkin += skin;
            }
    // The candidate (lower, upper) pairs of each channel. n values give n(n + 1) / 2 ordered
    // pairs, or n * n on the first axis when it wraps, because there a lower bound above the upper
    // one is a range of its own.
    std::vector<std::vector<std::pair<double, double>>> ranges;
    for (std::size_t axis = 0; axis < channelValues.size(); ++axis) {
        std::vector<std::pair<double, double>> r;
        for (const double a : channelValues[axis])
            for (const double b : channelValues[axis])
                if (a <= b || (axis == 0 && firstWraps)) r.push_back({a, b});
        ranges.push_back(r);
    }
    double best = 0.0;
    std::vector<double> bounds(rule.bounds.size());
    // One index per axis, counted up like an odometer to visit each combination of ranges once.
    // Every axis needs at least one range, or the first look-up would read past the end.
    std::vector<std::size_t> at(ranges.size(), 0);
    for (;;) {
        for (std::size_t axis = 0; axis < ranges.size(); ++axis) {
            bounds[2 * axis] = ranges[axis][at[axis]].first;
            bounds[2 * axis + 1] = ranges[axis][at[axis]].second;
        }
        std::int64_t tp = 0, fp = 0;
        for (const Tally& t : tallies)
            if (rule.literalColour(redOf(t.colour), greenOf(t.colour), blueOf(t.colour), bounds))
                tp += t.skin, fp += t.other;
        // F1 is 2tp / (2tp + fp + fn), and tp + fn is allSkin whatever the box, so the misses need
        // no count. With tp = 60, fp = 20 and allSkin = 100 this is 120 / 180, about 0.667.
        best = std::max(best, 2.0 * double(tp) / double(tp + fp + allSkin));
        std::size_t axis = 0;
        // An axis that reaches its end goes back to 0 and carries into the next. With 3 and 2
        // ranges the order is (0,0), (1,0), (2,0), (0,1), (1,1), (2,1); the carry out of the last
        // axis ends the search.
        while (axis < at.size() && ++at[axis] == ranges[axis].size())
            at[axis++] = 0;
        if (axis == at.size()) break;
    }
    return best;
}

std::vector<double> distinct(std::vector<double> values) {
    // unique drops only neighbouring equals, so the sort has to come first. Repeated values would
    // add no new box, only more combinations to try.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

TEST(BoxFit, FittedF1IsWithinAHundredthOfTheBestBoxOverThePixels) {
    {
        const MadeSet set = madeSet(30, 7);
        std::vector<double> cr, cb;
        for (const ColourWord c : set.palette) {
            cr.push_back(imaging::crOf(redOf(c), greenOf(c), blueOf(c)));
            cb.push_back(imaging::cbOf(redOf(c), greenOf(c), blueOf(c)));
        }
        const PixelRule& rule = imaging::pixelRule("crcb");
        const double best = bruteForceF1(rule, set, {distinct(cr), distinct(cb)}, false);
        const BoxFit fit = fitTo(rule, set.pictures, set.masks);
        // The fit may fall a hundredth short of the exhaustive search but may not beat it; the
        // 1e-12 leaves room for rounding alone.
        EXPECT_GE(fit.scores.f1, best - 0.01);
        EXPECT_LE(fit.scores.f1, best + 1e-12);
    }
    {
        // Ten colours instead of thirty because hsv has three axes: at most 100 * 55 * 55 =
        // 302,500 boxes, where thirty colours could give 900 * 465 * 465, about 195 million.
        const MadeSet set = madeSet(10, 8);
        std::vector<double> h, s, v;
        for (const ColourWord c : set.palette) {
            const float r = redOf(c), g = greenOf(c), b = blueOf(c);
            const float max = std::max({r, g, b}), min = std::min({r, g, b});
            // The values come from the library's own channel functions, so that a bound set on a
            // colour's value is met exactly by that colour. A formula rounded differently could
            // leave the colour just outside.
            h.push_back(imaging::hsvHue(r, g, b));
            s.push_back(imaging::hsvSaturation(max, min));
            v.push_back(imaging::hsvValue(max));
        }
        const PixelRule& rule = imaging::pixelRule("hsv");
        const double best = bruteForceF1(rule, set, {distinct(h), distinct(s), distinct(v)}, true);
        const BoxFit fit = fitTo(rule, set.pictures, set.masks);
        EXPECT_GE(fit.scores.f1, best - 0.01);
        EXPECT_LE(fit.scores.f1, best + 1e-12);
    }
}

TEST(BoxFit, EachObjectiveMeetsItsConditionAndScoresWhatTheRuleScores) {
    const MadeSet set = madeSet(40, 11);
    for (const char* ruleName : {"hsv", "crcb"}) {
        const PixelRule& rule = imaging::pixelRule(ruleName);
        const BoxFit f1 = fitTo(rule, set.pictures, set.masks);
        for (const char* text : {"f1", "iou", "youden", "recall@fpr=0.1", "precision@recall=0.5"}) {
            SCOPED_TRACE(std::string(ruleName) + " " + text);
            const FitObjective objective = imaging::parseObjective(text);
            EXPECT_EQ(imaging::objectiveText(objective), text);
            const BoxFit fit = fitTo(rule, set.pictures, set.masks, objective);
            const Scores run = runScores(rule, set.pictures, set.masks, fit.bounds);
            EXPECT_EQ(run.tp, fit.scores.tp);
            EXPECT_EQ(run.fp, fit.scores.fp);
            EXPECT_EQ(run.fn, fit.scores.fn);
            EXPECT_EQ(run.tn, fit.scores.tn);
            // Worked out from the run's counts, not taken from the fit, so the condition is
            // checked on what the rule really does. The limits 0.1 and 0.5 below repeat the
            // numbers in the objective texts.
            const double fpr = double(run.fp) / double(run.fp + run.tn);
            if (objective.goal == FitGoal::RecallAtFpr) {
                EXPECT_LE(fpr, 0.1);
            }
            if (objective.goal == FitGoal::PrecisionAtRecall) {
                EXPECT_GE(run.recall, 0.5);
            }
            // The F1 box is one of the candidates, so it does no better.
            if (objective.goal != FitGoal::RecallAtFpr &&
                objective.goal != FitGoal::PrecisionAtRecall) {
                EXPECT_GE(fit.objective, imaging::objectiveValue(objective, f1.scores));
            }
        }
        // Without this, a fit that takes no pixel at all could pass the comparisons of counts
        // above.
        EXPECT_GT(f1.scores.f1, 0.0);
    }
}

TEST(BoxFit, BadInputGetsAMessage) {
    const PixelRule& hsv = imaging::pixelRule("hsv");
    const TBitmap picture = testpictures::randomPicture(8, 6, 3);
    const TBitmap noSkin(8, 6);
    TBitmap allSkin(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            allSkin.setPixel(x, y, clWhite);
    TBitmap oneColour(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            oneColour.setPixel(x, y, 0x3366CC);
    // Two colours, each skin in some pixels and not in others.
    TBitmap twoColours = oneColour;
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            twoColours.setPixel(x, y, 0x113355);
    // Row 0 is skin, so each colour of twoColours has 4 skin pixels and 20 others. A box that
    // takes either colour takes false positives with it, which is why recall@fpr=0 is refused
    // below.
    TBitmap halfSkin(8, 6);
    for (int x = 0; x < 8; ++x)
        halfSkin.setPixel(x, 0, clWhite);

    {
        // Wrong arguments throw std::invalid_argument, while well-formed data that nothing can be
        // fitted to throws Exception with a message for the user. A refused add must leave the
        // counts as they were, hence the check for 0 pictures.
        BoxCounts counts(hsv);
        EXPECT_THROW(counts.add(picture, TBitmap(7, 6), TruthSkin::NonBlack),
                     std::invalid_argument);
        EXPECT_THROW(counts.add(TBitmap(), TBitmap(), TruthSkin::NonBlack), std::invalid_argument);
        EXPECT_THROW(counts.add(picture, TBitmap(), TruthSkin::NonBlack), std::invalid_argument);
        EXPECT_EQ(counts.pictures(), 0);
    }
    struct Case {
        const TBitmap& picture;
        const TBitmap& mask;
        std::string objective;
        std::string message;
    };
    const Case cases[] = {
        {picture, noSkin, "f1", "the masks mark no skin: nothing to fit to"},
        {picture, allSkin, "f1", "the masks mark every pixel as skin: nothing to tell it from"},
        {oneColour, halfSkin, "f1",
         "the pictures hold a single colour: no box tells skin from the rest"},
        {twoColours, halfSkin, "recall@fpr=0", "no box meets the objective recall@fpr=0"},
    };
    for (const Case& c : cases) {
        BoxCounts counts(hsv);
        counts.add(c.picture, c.mask, TruthSkin::NonBlack);
        try {
            imaging::fitBox(counts, imaging::parseObjective(c.objective));
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_THROW(imaging::fitBox(BoxCounts(hsv), {}), Exception);
    // The edge rule is not a box rule, so it has no box to count for. Counts made for different
    // rules cannot be added together either.
    EXPECT_THROW(BoxCounts(imaging::pixelRule("edge")), std::invalid_argument);
    BoxCounts crcb(imaging::pixelRule("crcb"));
    EXPECT_THROW(BoxCounts(hsv).add(crcb), std::invalid_argument);
    // A limit must be a number from 0 to 1 that fills the rest of the text: 1.5 is out of range,
    // and 0.1x is refused for what follows the number.
    for (const char* text :
         {"", "f2", "recall@fpr=", "recall@fpr=1.5", "precision@recall=x", "recall@fpr=0.1x"})
        EXPECT_THROW(imaging::parseObjective(text), std::invalid_argument) << text;
}

} // namespace
