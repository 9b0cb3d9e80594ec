// The fitting counts as bytes: counts gathered apart, sent as bytes and
// summed, fit as counts gathered in one place do; bytes that are not whole,
// well-formed counts of the expected rule are refused saying why.
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"

#include "base/Exceptions.h"
#include "imaging/PixelRules.h"

#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct Pair {
    TBitmap picture, mask;
};

std::vector<Pair> pairs() {
    const PixelRule& hsv = pixelRule("hsv");
    std::vector<Pair> out;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        TBitmap picture = testpictures::randomPicture(30 + int(seed), 20, seed);
        TBitmap mask = testrules::literalMask(hsv, picture, {0.157, 0.942, 0.1, 0.8, 0.2, 0.9});
        out.push_back({std::move(picture), std::move(mask)});
    }
    return out;
}

std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const EConvertError& e) {
        return e.message();
    }
    return "(read)";
}

TEST(CountsBytes, CountsSummedFromBytesFitAsCountsGatheredInOnePlace) {
    const std::vector<Pair> all = pairs();
    for (const char* name : {"hsv", "crcb"}) {
        SCOPED_TRACE(name);
        const PixelRule& rule = pixelRule(name);
        BoxCounts whole(rule), summed(rule);
        for (const Pair& p : all) {
            whole.add(p.picture, p.mask, TruthSkin::NonBlack);
            BoxCounts one(rule);
            one.add(p.picture, p.mask, TruthSkin::NonBlack);
            summed.add(BoxCounts::fromBytes(rule, one.bytes()));
        }
        EXPECT_EQ(summed.skin(), whole.skin());
        EXPECT_EQ(summed.other(), whole.other());
        EXPECT_EQ(summed.pictures(), 3);
        EXPECT_TRUE(summed.manyColours());
        const FitObjective f1;
        EXPECT_EQ(fitBox(summed, f1).bounds, fitBox(whole, f1).bounds);
    }
    HistogramCounts whole, summed;
    for (const Pair& p : all) {
        whole.add(p.picture, p.mask, TruthSkin::NonBlack);
        HistogramCounts one;
        one.add(p.picture, p.mask, TruthSkin::NonBlack);
        summed.add(HistogramCounts::fromBytes(one.bytes()));
    }
    EXPECT_EQ(summed.skin(), whole.skin());
    EXPECT_EQ(summed.other(), whole.other());
    EXPECT_EQ(summed.pictures(), 3);
    const HistogramFit a = fitHistogram(summed, HistogramSpace::YCrCb, 48, FitObjective{});
    const HistogramFit b = fitHistogram(whole, HistogramSpace::YCrCb, 48, FitObjective{});
    EXPECT_EQ(a.threshold, b.threshold);
    EXPECT_EQ(writeModelFile(a.model), writeModelFile(b.model));

    // A single colour is still seen as one after the trip: the fit refuses it.
    TBitmap grey(8, 8), half(8, 8);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            grey.setPixel(x, y, TColor(colourWord(128, 128, 128)));
            if (x < 4) half.setPixel(x, y, clWhite);
        }
    BoxCounts one(pixelRule("hsv"));
    one.add(grey, half, TruthSkin::NonBlack);
    EXPECT_FALSE(BoxCounts::fromBytes(pixelRule("hsv"), one.bytes()).manyColours());
}

TEST(CountsBytes, BytesThatAreNotTheExpectedCountsAreRefusedSayingWhy) {
    const Pair p = pairs()[0];
    const PixelRule& hsv = pixelRule("hsv");
    BoxCounts box(hsv);
    box.add(p.picture, p.mask, TruthSkin::NonBlack);
    HistogramCounts histogram;
    histogram.add(p.picture, p.mask, TruthSkin::NonBlack);
    const std::vector<std::uint8_t> good = box.bytes();

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string says;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not fitting counts"});
    std::vector<std::uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"another magic", magic, "not fitting counts"});
    std::vector<std::uint8_t> version = good;
    version[CountsBytesHeader::kOffVersion] = 7;
    cases.push_back({"another version", version, "version 7"});
    cases.push_back(
        {"histogram counts", histogram.bytes(), "the learned model's, not the box rule hsv's"});
    std::vector<std::uint8_t> shorter(good.begin(), good.end() - 8);
    cases.push_back({"cut short", shorter, "bytes"});
    std::vector<std::uint8_t> negative = good;
    negative[CountsBytesHeader::kSize + 7] = 0x80;
    cases.push_back({"a negative count", negative, "negative count"});
    std::vector<std::uint8_t> colours = good;
    colours[CountsBytesHeader::kOffColours] = 9;
    cases.push_back({"a damaged header", colours, "damaged"});
    // 2^53 pixels in one cell: sums of such counts would overflow.
    std::vector<std::uint8_t> huge = good;
    huge[CountsBytesHeader::kSize + 6] = 0x20;
    cases.push_back({"more pixels than pictures can have", huge, "more than 2^52 pixels"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = refusal([&] { BoxCounts::fromBytes(hsv, c.bytes); });
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_NE(refusal([&] {
                  BoxCounts::fromBytes(pixelRule("crcb"), good);
              }).find("the box rule hsv's, not the box rule crcb's"),
              std::string::npos);
    EXPECT_NE(refusal([&] { HistogramCounts::fromBytes(good); }).find("not the learned model's"),
              std::string::npos);
}

// The skin search's per-candidate counts: pictures scored apart and summed
// through bytes give every candidate the counts of one search over all, so
// the same choice; bytes of another kind, size or of candidates that saw
// different pixels are refused.
TEST(CountsBytes, SkinCandidateCountsSummedFromBytesChooseAsOneSearch) {
    const std::vector<Pair> all = pairs();
    HistogramCounts histogram;
    for (const Pair& p : all)
        histogram.add(p.picture, p.mask, TruthSkin::NonBlack);
    const HistogramFit fit = fitHistogram(histogram, HistogramSpace::Rgb, 32, FitObjective{});
    SkinSearch whole(fit.model, fit.threshold), summed(fit.model, fit.threshold);
    std::vector<std::uint8_t> one;
    for (const Pair& p : all) {
        whole.add(p.picture, p.mask, TruthSkin::NonBlack);
        SkinSearch share(fit.model, fit.threshold);
        share.add(p.picture, p.mask, TruthSkin::NonBlack);
        one = share.counts().bytes();
        summed.add(SkinCandidateCounts::fromBytes(SkinSearch::candidates(), one));
    }
    EXPECT_EQ(summed.pictures(), 3);
    ASSERT_EQ(summed.counts().candidates(), SkinSearch::candidates());
    for (std::size_t c = 0; c < SkinSearch::candidates(); ++c) {
        const Scores a = summed.counts().scores(c), b = whole.counts().scores(c);
        ASSERT_TRUE(a.tp == b.tp && a.fp == b.fp && a.fn == b.fn && a.tn == b.tn) << c;
    }
    for (const char* objective : {"f1", "youden"}) {
        const FitObjective o = parseObjective(objective);
        EXPECT_EQ(summed.best(o).values, whole.best(o).values) << objective;
    }

    const std::size_t n = SkinSearch::candidates();
    EXPECT_NE(refusal([&] { SkinCandidateCounts::fromBytes(n - 1, one); }).find("bytes of"),
              std::string::npos);
    std::vector<std::uint8_t> moved = one;
    moved[CountsBytesHeader::kSize + 8 * 5] += 1; // candidate 5's tp, its fn kept
    EXPECT_NE(refusal([&] {
                  SkinCandidateCounts::fromBytes(n, moved);
              }).find("candidate 5 are not of the pixels"),
              std::string::npos);
    BoxCounts box(pixelRule("hsv"));
    box.add(all[0].picture, all[0].mask, TruthSkin::NonBlack);
    EXPECT_NE(refusal([&] {
                  SkinCandidateCounts::fromBytes(n, box.bytes());
              }).find("the box rule hsv's, not the skin rule's candidates'"),
              std::string::npos);
    EXPECT_THROW(summed.add(SkinCandidateCounts(n - 1)), std::invalid_argument);
}

// Counts each within the bounds whose sum would not be: refused, and what
// was summed so far is kept as it was.
TEST(CountsBytes, CountsWhoseSumWouldBeTooLargeAreNotAdded) {
    const Pair p = pairs()[0];
    const PixelRule& crcb = pixelRule("crcb");
    BoxCounts box(crcb);
    box.add(p.picture, p.mask, TruthSkin::NonBlack);
    HistogramCounts histogram;
    histogram.add(p.picture, p.mask, TruthSkin::NonBlack);

    // Little-endian numbers written into counts' bytes.
    const auto put = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint64_t value,
                        int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return bytes;
    };
    const std::uint64_t most = std::uint64_t(CountsBytesHeader::kMostPixels);
    struct Case {
        const char* what;
        std::size_t at; // where the value goes: a cell's count or the picture count
        std::uint64_t value;
        int size;
        std::string says;
    };
    // Each alone reads; added to the counts of the picture, too large.
    const std::vector<Case> cases = {
        {"all the pixels there may be in one cell", CountsBytesHeader::kSize, most, 8,
         "would hold more than 2^52 pixels"},
        {"all the pictures an int counts", CountsBytesHeader::kOffPictures, 0x7FFFFFFF, 4,
         "more than 2147483647 pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A cell's count replaces the one there: take the picture's other
        // counts out of the way so the file alone stays within the bound.
        const auto alone = [&](const std::vector<std::uint8_t>& bytes) {
            std::vector<std::uint8_t> out = bytes;
            if (c.at == CountsBytesHeader::kSize)
                std::fill(out.begin() + CountsBytesHeader::kSize, out.end(), 0);
            return put(out, c.at, c.value, c.size);
        };
        BoxCounts boxSum = box;
        const BoxCounts boxMore = BoxCounts::fromBytes(crcb, alone(box.bytes()));
        EXPECT_NE(refusal([&] { boxSum.add(boxMore); }).find(c.says), std::string::npos);
        EXPECT_EQ(boxSum.bytes(), box.bytes());
        HistogramCounts histogramSum = histogram;
        const HistogramCounts histogramMore = HistogramCounts::fromBytes(alone(histogram.bytes()));
        EXPECT_NE(refusal([&] { histogramSum.add(histogramMore); }).find(c.says),
                  std::string::npos);
        EXPECT_EQ(histogramSum.bytes(), histogram.bytes());
    }

    // The skin search's candidate counts: two halves of the bound each.
    const std::int64_t half = CountsBytesHeader::kMostPixels / 2 + 1;
    SkinCandidateCounts skin(1);
    skin.addPicture(std::vector<std::int64_t>{half}, std::vector<std::int64_t>{0}, half, 0);
    const std::vector<std::uint8_t> before = skin.bytes();
    EXPECT_NE(refusal([&] { skin.add(skin); }).find("would hold more than 2^52 pixels"),
              std::string::npos);
    EXPECT_EQ(skin.bytes(), before);
}

} // namespace
