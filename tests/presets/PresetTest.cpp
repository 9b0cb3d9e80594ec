// Presets: the JSON format people write by hand, read over the defaults,
// written back unchanged, and every refusal naming its key.
#include "presets/Preset.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "imaging/Filters.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"
#include "imaging/SkinDetection.h"
#include "support/imaging/DarkScore.h"

#include "support/files/SimulatedFullDisk.h"
#include "support/imaging/RedAboveRule.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using presets::Preset;

// Copies the bounds of one rule into a vector, so that they can be compared with a literal list
// and printed when they differ.
std::vector<double> boundsIn(const Preset& preset, std::string_view command) {
    const auto values = presets::boundsOf(preset, imaging::pixelRule(command));
    return {values.begin(), values.end()};
}

TEST(Preset, DefaultsAreTheDescribedConstants) {
    const Preset preset = presets::defaultPreset();
    // The loop ties the default preset to the rule table, while the literals below pin the numbers
    // themselves: a default changed in the table passes the loop but fails there.
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        EXPECT_EQ(boundsIn(preset, rule.command), rule.defaults()) << rule.command;
    // Bounds lie flat, two for each key in the order hue, saturation, value: here hue runs from 0
    // to 1.388 and saturation from 0.23 to 0.63.
    EXPECT_EQ(boundsIn(preset, "hsv"), (std::vector<double>{0.0, 1.388, 0.23, 0.63, 0.35, 1.0}));
    EXPECT_EQ(boundsIn(preset, "crcb"), (std::vector<double>{133, 173, 77, 127}));
    EXPECT_EQ(boundsIn(preset, "bw"), std::vector<double>{160});
    EXPECT_EQ(boundsIn(preset, "edge"), std::vector<double>{85});
    EXPECT_EQ(preset.minRadius, 16);
    EXPECT_EQ(preset.maxRadius, 25);
}

TEST(Preset, ReadsTheDocumentedExampleAndKeepsDefaultsForWhatIsLeftOut) {
    const Preset full = presets::parsePreset(R"(
        {"hsv":  {"hue": [5.9, 1.2], "saturation": [0.2, 0.7], "value": [0.3, 1]},
         "crcb": {"cr": [140, 170], "cb": [80, 120.5]},
         "bw":   {"red": 100},
         "edge": {"threshold": 40},
         "head": {"radius": [18, 30]}})");
    // The hue pair is kept as given although 5.9 is above 1.2. Pairs of bounds are neither sorted
    // nor refused for their order here, unlike head.radius, which must have its smallest first.
    EXPECT_EQ(boundsIn(full, "hsv"), (std::vector<double>{5.9, 1.2, 0.2, 0.7, 0.3, 1.0}));
    EXPECT_EQ(boundsIn(full, "crcb"), (std::vector<double>{140, 170, 80, 120.5}));
    EXPECT_EQ(boundsIn(full, "bw"), std::vector<double>{100});
    EXPECT_EQ(boundsIn(full, "edge"), std::vector<double>{40});
    EXPECT_EQ(full.minRadius, 18);
    EXPECT_EQ(full.maxRadius, 30);

    // Defaults fill in below the level of a rule too: the saturation pair replaces the third and
    // fourth bound, and hue and value keep theirs.
    const Preset partial = presets::parsePreset(R"({"hsv": {"saturation": [0.1, 0.9]}})");
    EXPECT_EQ(boundsIn(partial, "hsv"), (std::vector<double>{0.0, 1.388, 0.1, 0.9, 0.35, 1.0}));
    EXPECT_EQ(boundsIn(partial, "crcb"), imaging::pixelRule("crcb").defaults());
    EXPECT_EQ(partial.minRadius, 16);
    EXPECT_EQ(partial.maxRadius, 25);
    // An empty object is a complete preset made of defaults, not an error.
    EXPECT_EQ(boundsIn(presets::parsePreset("{}"), "edge"), std::vector<double>{85});
    // A reduction of 1 means the full scale, which is what a preset without "scale" gets.
    EXPECT_EQ(partial.headReduction, 1);
}

// The head detection's scale: 1, 0.5, 0.25 or "auto", as the command line's
// --scale takes it; a reduced search may span more radii.
TEST(Preset, TheHeadScaleWidensTheRangeItAllows) {
    struct Case {
        const char* json;
        int reduction;
        int maxRadius;
    };
    // The first two rows sit exactly at the widest span allowed, both ends counted: 34 - 10 + 1 =
    // 25 radii at scale 1, and 58 - 10 + 1 = 49 at 0.5. One radius more is refused in the table
    // further down. The third row has the radius before the scale, so the span can be judged only
    // after both are read. It also gives the scale as a string, and the last row gives "AUTO" in
    // capitals, which is accepted as well.
    for (const Case c :
         {Case{R"({"head": {"scale": 1, "radius": [10, 34]}})", 1, 34},
          Case{R"({"head": {"scale": 0.5, "radius": [10, 58]}})", 2, 58},
          Case{R"({"head": {"radius": [10, 106], "scale": "0.25"}})", 4, 106},
          Case{R"({"head": {"scale": "AUTO", "radius": [1, 1000]}})", kAutoReduction, 1000}}) {
        SCOPED_TRACE(c.json);
        const Preset preset = presets::parsePreset(c.json);
        EXPECT_EQ(preset.headReduction, c.reduction);
        EXPECT_EQ(preset.maxRadius, c.maxRadius);
        // The scale has to survive writing, or a wide radius range would be refused when the
        // preset is read back at scale 1.
        EXPECT_EQ(presets::parsePreset(presets::presetJson(preset)).headReduction, c.reduction);
    }
}

TEST(Preset, RoundTripsThroughJsonAndFiles) {
    Preset preset = presets::defaultPreset();
    // The values are chosen to be hard to write back: a long fraction that rounding would change,
    // a hue pair in falling order, and below them the ends of the ranges, such as 0 and 256 for
    // crcb and 510 for edge, which are themselves allowed.
    preset.bounds["hsv"] = {5.75, 0.123456789, 0.0, 1.0, 0.001, 0.999};
    preset.bounds["crcb"] = {0, 256, 99.5, 100.25};
    preset.bounds["bw"] = {256};
    preset.bounds["edge"] = {510};
    preset.minRadius = 1;
    // Radii 1 to 25 make 25, the most that scale 1 takes, so the preset stays readable.
    preset.maxRadius = 25;
    const Preset again = presets::parsePreset(presets::presetJson(preset));
    // Comparing the whole container also covers the rules this test did not touch.
    EXPECT_EQ(again.bounds, preset.bounds);
    EXPECT_EQ(again.minRadius, 1);
    EXPECT_EQ(again.maxRadius, 25);

    QTemporaryDir dir;
    const QString path = dir.filePath("tuned.json");
    // The same preset goes through a real file, so the saving and loading functions are held to
    // the same result as the text pair above.
    presets::savePresetFile(preset, path);
    const Preset loaded = presets::loadPresetFile(path);
    EXPECT_EQ(loaded.bounds, preset.bounds);
    EXPECT_EQ(loaded.minRadius, 1);

    // The file is the format people write: one key per pair of bounds.
    const QByteArray json = presets::presetJson(presets::defaultPreset());
    // The quotes belong to the search: without them "cr" would already be found inside "crcb".
    for (const char* key :
         {"\"hsv\"", "\"hue\"", "\"saturation\"", "\"value\"", "\"crcb\"", "\"cr\"", "\"cb\"",
          "\"bw\"", "\"red\"", "\"edge\"", "\"threshold\"", "\"head\"", "\"radius\"", "\"scale\""})
        EXPECT_TRUE(json.contains(key)) << key;
}

// One refused text and its message, compared in full and not by a piece, so a change of wording in
// the parser or in the tables must be followed here.
struct RefusedCase {
    const char* json;
    const char* message;
};

// Carries no state of its own; it ties the cases to the TEST_P body below, and the instantiation
// must use the same name.
class PresetRefuses : public testing::TestWithParam<RefusedCase> {};

// The head score and its numbers by key: a preset without a score is edge
// with its defaults; presetJson writes the score and the numbers that differ
// from its defaults, and reads back as the same search.
TEST(Preset, HeadScoreAndItsNumbersReadAndWriteBack) {
    // With no score given the list of numbers stays empty, and an empty list stands for the
    // defaults of the score.
    const Preset plain = presets::parsePreset(R"({"head": {"radius": [16, 25]}})");
    EXPECT_EQ(plain.headScore, "edge");
    EXPECT_TRUE(plain.headNumbers.empty());

    const imaging::HeadScoreRow& face = imaging::headScore("face");
    // "maxHead" comes before "score" on purpose: edge, the score assumed when none is named, has
    // no such number, so numbers can be matched only once the score is known, whatever the order
    // of the keys.
    const Preset chosen = presets::parsePreset(
        R"({"head": {"maxHead": 0.5, "radius": [16, 25], "scale": 1, "score": "face",
                     "minScore": 400}})");
    EXPECT_EQ(chosen.headScore, "face");
    // Once a number is given, headNumbers holds the full set in the order of the score's table:
    // the defaults with the two given values put in their slots, which numberIndex finds by name.
    std::vector<double> expected = face.defaults();
    expected[face.numberIndex("minScore")] = 400;
    expected[face.numberIndex("maxHead")] = 0.5;
    EXPECT_EQ(chosen.headNumbers, expected);

    const QByteArray json = presets::presetJson(chosen);
    EXPECT_TRUE(json.contains("\"score\": \"face\"")) << json.constData();
    EXPECT_TRUE(json.contains("\"minScore\": 400")) << json.constData();
    // minHead was not given and so equals its default; leaving it out keeps the written preset
    // short, and reading it back fills it in again.
    EXPECT_FALSE(json.contains("minHead")) << "a default written out: " << json.constData();
    const Preset again = presets::parsePreset(json);
    EXPECT_EQ(again.headScore, "face");
    EXPECT_EQ(again.headNumbers, expected);
    EXPECT_EQ(presets::parsePreset(presets::presetJson(plain)).headScore, "edge");
}

// Runs once for each RefusedCase. FAIL returns from the test without throwing, so an accepted text
// is not mistaken for a refusal, and an exception of another type fails the test too.
TEST_P(PresetRefuses, WithAMessageNamingTheKey) {
    try {
        presets::parsePreset(GetParam().json);
        FAIL() << "accepted " << GetParam().json;
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PresetRefuses,
    testing::Values(
        RefusedCase{R"({"hsv": {"hues": [0, 1]}})", "Unknown preset key hsv.hues"},
        RefusedCase{R"({"lab": {}})", "Unknown preset key lab"},
        RefusedCase{R"({"head": {"radius": [16, 25], "step": 2}})", "Unknown preset key head.step"},
        RefusedCase{R"({"hsv": {"hue": 1}})", "The preset key hsv.hue needs an array of 2 numbers"},
        RefusedCase{R"({"hsv": {"hue": [0, 1, 2]}})",
                    "The preset key hsv.hue needs an array of 2 numbers"},
        RefusedCase{R"({"crcb": {"cb": [77, "127"]}})",
                    "The preset key crcb.cb needs an array of 2 numbers"},
        RefusedCase{R"({"bw": {"red": [160]}})", "The preset key bw.red needs a number"},
        RefusedCase{R"({"edge": 85})", "The preset key edge needs an object"},
        RefusedCase{R"({"hsv": {"value": [0.35, 1.5]}})",
                    "The preset key hsv.value has 1.5, outside its range 0 to 1"},
        RefusedCase{R"({"hsv": {"hue": [-0.1, 1]}})",
                    "The preset key hsv.hue has -0.1, outside its range 0 to 6.284"},
        RefusedCase{R"({"crcb": {"cr": [133, 300]}})",
                    "The preset key crcb.cr has 300, outside its range 0 to 256"},
        RefusedCase{R"({"edge": {"threshold": 511}})",
                    "The preset key edge.threshold has 511, outside its range 0 to 510"},
        RefusedCase{R"({"head": {"radius": [0, 10]}})",
                    "The preset key head.radius has 0, outside its range 1 to 27306"},
        RefusedCase{R"({"head": {"radius": [16.5, 20]}})",
                    "The preset key head.radius needs whole numbers"},
        // The skin rule runs with a whole radius only: refused on reading, not
        // when the rule runs.
        RefusedCase{R"({"skin": {"radius": 8.68589}})",
                    "The preset key skin.radius needs a whole number"},
        RefusedCase{R"({"head": {"radius": [25, 16]}})",
                    "The preset key head.radius needs its smallest radius first"},
        RefusedCase{R"({"head": {"radius": [10, 35]}})",
                    "The preset key head.radius spans more than 25 radii"},
        RefusedCase{R"({"head": {"radius": [10, 59], "scale": 0.5}})",
                    "The preset key head.radius spans more than 49 radii at scale 0.5"},
        RefusedCase{R"({"head": {"scale": 0.3}})",
                    "The preset key head.scale needs 1, 0.5, 0.25 or \"auto\""},
        RefusedCase{R"({"head": {"scale": [1]}})",
                    "The preset key head.scale needs 1, 0.5, 0.25 or \"auto\""},
        // The head score and its numbers, refused in the score table's words.
        RefusedCase{R"({"head": {"score": "nose"}})",
                    "There is no head score 'nose'; the head scores are edge, face, network"},
        RefusedCase{R"({"head": {"score": 1}})",
                    "The preset key head.score needs the name of a head score"},
        RefusedCase{R"({"head": {"minHead": 0.2}})",
                    "The head score 'edge' has no number 'minHead'; its numbers are minScore"},
        RefusedCase{R"({"head": {"score": "face", "minscore": 1}})",
                    "Unknown preset key head.minscore"},
        RefusedCase{
            R"({"head": {"minScore": 1001}})",
            "minScore = 1001 is out of range for the head score 'edge': it takes 0 to 1000"},
        RefusedCase{R"({"head": {"minScore": [1]}})",
                    "The preset key head.minScore needs a number"},
        RefusedCase{R"({"head": {"score": "face", "minHead": 0.6, "maxHead": 0.4}})",
                    "minHead = 0.6 is above maxHead = 0.4 for the head score 'face'"},
        // A key given twice would lose its first value without a word; a
        // control character in a key would hide in the message (a NUL ends it).
        RefusedCase{R"({"bw": {"red": 100, "red": 120}})", "The preset key bw.red is given twice"},
        RefusedCase{R"({"bw": {}, "edge": {}, "bw": {"red": 1}})",
                    "The preset key bw is given twice"},
        RefusedCase{R"({"hsv": {"hue\u0000": [0, 1]}})",
                    "The preset key hsv.hue\\u0000 holds a control character"},
        RefusedCase{R"({"he\tad": {}})", "The preset key he\\u0009ad holds a control character"},
        RefusedCase{R"([1, 2])", "The preset is not a JSON object"},
        RefusedCase{R"({"hsv": )",
                    "The preset is not valid JSON: unterminated object at offset 8"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Preset, RefusedValuesLeaveNothingHalfRead) {
    // A refusal is all or nothing: the caller keeps the preset it had.
    Preset kept = presets::defaultPreset();
    // The red value is good and the threshold of -1 is not. The assignment happens only if
    // parsePreset returns, so the throw leaves kept as it was: 160, not 100. Swallowing the
    // exception is fine, since an accepted text would set 100 and fail the check below.
    try {
        kept = presets::parsePreset(R"({"bw": {"red": 100}, "edge": {"threshold": -1}})");
    } catch (const EConvertError&) {
    }
    EXPECT_EQ(boundsIn(kept, "bw"), std::vector<double>{160});
}

TEST(Preset, FilesThatCannotBeReadOrWrittenSaySo) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.json");
    try {
        presets::loadPresetFile(missing);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.message(), "Cannot open file " + missing.toStdString());
    }

    const QString big = dir.filePath("big.json");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(presets::kMaxPresetBytes + 1, ' '));
    // Closing flushes what QFile still buffers, so the file has its full length before it is
    // loaded.
    file.close();
    EXPECT_THROW(presets::loadPresetFile(big), EConvertError);

    // A full disk leaves the preset saved before whole, and says why.
    const QString saved = dir.filePath("saved.json");
    // The good file must exist before the disk is made to fill up, as the test is about what
    // happens to it.
    presets::savePresetFile(presets::defaultPreset(), saved);
    try {
        // Lives inside the try block, so the simulation ends before the handler runs and the
        // loading afterwards works on a normal disk.
        const files::SimulatedFullDisk full(10);
        Preset changed = presets::defaultPreset();
        // Differs from the default of 16, so a file that had been replaced would show at the
        // reload below.
        changed.minRadius = 20;
        presets::savePresetFile(changed, saved);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(),
                  "Cannot create file " + saved.toStdString() + ": no space left on device");
    }
    EXPECT_EQ(presets::loadPresetFile(saved).minRadius, presets::kDefaultMinRadius);

    // The parent folders do not exist and saving does not create them; here the message carries no
    // reason after the path, unlike the full disk's.
    const QString unwritable = dir.filePath("no/such/folder/p.json");
    try {
        presets::savePresetFile(presets::defaultPreset(), unwritable);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(), "Cannot create file " + unwritable.toStdString());
    }
}

TEST(Preset, ARuleAddedToTheTableHasItsKeyWithoutMoreCode) {
    // A copy of the program's table is extended, so the added rule reaches just the calls that are
    // handed this list and other tests see the table unchanged.
    std::vector<imaging::PixelRule> rules(imaging::pixelRules().begin(),
                                          imaging::pixelRules().end());
    rules.push_back(testrules::kRedAbove);
    const Preset preset = presets::parsePreset(R"({"red": {"level": 17}})", rules);
    EXPECT_EQ(presets::boundsOf(preset, testrules::kRedAbove)[0], 17.0);
    EXPECT_TRUE(presets::presetJson(preset, rules).contains("\"level\": 17"));
    // The range comes from the added rule as well: 17 is taken and 256 is refused.
    EXPECT_THROW(presets::parsePreset(R"({"red": {"level": 256}})", rules), EConvertError);
    // A preset built from the program's own table has no bounds for the added rule. Asking for
    // them throws instead of giving an empty list, so a preset must be made with the same rules it
    // is later asked about.
    EXPECT_THROW(presets::boundsOf(presets::defaultPreset(), testrules::kRedAbove),
                 std::out_of_range);
}

TEST(Preset, AScoreAddedToTheTableHasItsNameAndNumbersWithoutMoreCode) {
    // The extended score list is passed along to reading and writing alike; a call without it
    // falls back to the program's own scores, as the last check shows.
    const auto scores = testscores::scoresWithDark();
    const auto rules = imaging::pixelRules();
    const Preset preset =
        presets::parsePreset(R"({"head": {"score": "dark", "minScore": 600}})", rules, scores);
    EXPECT_EQ(preset.headScore, "dark");
    // This score has a single number, so the full set is one value long.
    EXPECT_EQ(preset.headNumbers, std::vector<double>{600.0});
    const QByteArray json = presets::presetJson(preset, rules, scores);
    EXPECT_TRUE(json.contains("\"score\": \"dark\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"minScore\": 600")) << json.toStdString();
    // Reading back needs the same lists as writing did, or the name "dark" would be refused.
    EXPECT_EQ(presets::parsePreset(json, rules, scores).headNumbers, preset.headNumbers);
    // Its range holds; the program's own table has no such score.
    EXPECT_THROW(
        presets::parsePreset(R"({"head": {"score": "dark", "minScore": 1001}})", rules, scores),
        EConvertError);
    EXPECT_THROW(presets::parsePreset(R"({"head": {"score": "dark"}})"), EConvertError);
}

} // namespace
