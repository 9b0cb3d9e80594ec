// The truth file of marked faces: read as written, matched to the inputs by
// their places, and every kind of bad file refused with a message naming it.
#include "presets/FaceTruth.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using namespace facetruth;

// The text is handed to the parser separately, so this serves as the name shown in messages; the
// expected messages below spell it out again.
const QString kName = QStringLiteral("marks/truth.json");

// Gives the message of the refusal, or "(read)" when the text was accepted. That word holds none
// of the expected pieces, so a bad file that gets through fails the checks with a readable result.
// An exception of another type is not caught here and fails the test itself.
std::string refusal(const QByteArray& text) {
    try {
        parseFaceTruth(text, kName);
    } catch (const EConvertError& e) {
        return e.message();
    }
    return "(read)";
}

TEST(FaceTruth, EntriesAreReadWithTheirBoxesAndWrittenBackAlike) {
    // Covers a negative place, fractions, an additional "source" key that is tolerated, and a
    // picture with an empty list of faces.
    const QByteArray text =
        R"([{"file": "a.png", "source": "made", "faces": [{"x": 1.5, "y": -2, "w": 30, "h": 31.25}]},
            {"file": "sub/b.png", "faces": []}])";
    const std::vector<MarkedPicture> read = parseFaceTruth(text, kName);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "a.png");
    EXPECT_EQ(read[0].boxes, (std::vector<imaging::FaceBox>{{1.5, -2, 30, 31.25}}));
    EXPECT_EQ(read[1].name, "sub/b.png");
    EXPECT_TRUE(read[1].boxes.empty());

    // The round trip can compare exactly: 1.5 and 31.25 have exact binary values, so writing them
    // as text and reading them back loses nothing.
    const std::vector<MarkedPicture> again = parseFaceTruth(faceTruthJson(read), kName);
    ASSERT_EQ(again.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i].name, read[i].name);
        EXPECT_EQ(again[i].boxes, read[i].boxes);
    }
    // An empty list is a valid truth file, whereas empty text is refused as not JSON in the next
    // test.
    EXPECT_TRUE(parseFaceTruth("[]", kName).empty());
}

TEST(FaceTruth, BadFilesAreRefusedNamingTheFileAndTheEntry) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Messages count entries and faces from 1. In the row with two boxes the first is good and the
    // second has width 0, so the message must say face 2; the repeated "a.png" stands first and
    // third, so it must name entries 1 and 3.
    const Case cases[] = {
        {"", "not JSON"},
        {"[{\"file\": \"a.png\", \"faces\": []}", "not JSON"},
        {R"({"file": "a.png", "faces": []})", "not a list of pictures"},
        {"[3]", "entry 1 is not an object"},
        {R"([{"faces": []}])", "entry 1 has no \"file\""},
        {R"([{"file": "", "faces": []}])", "entry 1 has no \"file\""},
        {R"([{"file": 7, "faces": []}])", "entry 1 has no \"file\""},
        {R"([{"file": "a.png"}])", "entry 1 (\"a.png\") has no \"faces\" list"},
        {R"([{"file": "a.png", "faces": {"x": 1}}])", "has no \"faces\" list"},
        {R"([{"file": "a.png", "faces": [[1, 2, 3, 4]]}])", "face 1 is not a box"},
        {R"([{"file": "a.png", "faces": [{"x": 1, "y": 2, "width": 3, "h": 4}]}])",
         "entry 1 (\"a.png\"), face 1 has no number \"w\""},
        {R"([{"file": "a.png", "faces": [{"x": "1", "y": 2, "w": 3, "h": 4}]}])",
         "face 1 has no number \"x\""},
        {R"([{"file": "a.png", "faces": [{"x": 1, "y": 2, "w": 3, "h": 4},
                                          {"x": 1, "y": 2, "w": 0, "h": 4}]}])",
         "face 2 has a width or height that is not above 0"},
        {R"([{"file": "a.png", "faces": [{"x": 1, "y": 2, "w": 3, "h": -4}]}])", "not above 0"},
        {R"([{"file": "a.png", "faces": []}, {"file": "b.png", "faces": []},
             {"file": "a.png", "faces": []}])",
         "\"a.png\" is named twice, by entries 1 and 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = refusal(c.text);
        // Two searches instead of one comparison, because several rows give just the telling part
        // of the message; the file's name is required for each row.
        EXPECT_NE(message.find("The truth file marks/truth.json: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST(FaceTruth, ATruthFileAndTheInputsNameTheSamePictures) {
    const std::vector<MarkedPicture> marks = parseFaceTruth(
        R"([{"file": "b.png", "faces": []}, {"file": "a.png", "faces": []}])", kName);
    // The result follows the order of the inputs and holds places in marks: "a.png" is marks[1]
    // and "b.png" is marks[0], hence {1, 0}.
    EXPECT_EQ(marksOfInputs(marks, {"a.png", "b.png"}, kName), (std::vector<std::size_t>{1, 0}));
    try {
        marksOfInputs(marks, {"a.png", "b.png", "c.png"}, kName);
        // ADD_FAILURE does not leave the test, so the opposite mismatch below is still tried.
        ADD_FAILURE() << "an input without marks was taken";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "The truth file marks/truth.json: it does not name the picture "
                               "\"c.png\" (a picture without faces has \"faces\": [])");
    }
    try {
        marksOfInputs(marks, {"a.png"}, kName);
        ADD_FAILURE() << "an entry naming no input was taken";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(),
                  "The truth file marks/truth.json: \"b.png\" is not among the pictures given");
    }
}

TEST(FaceTruth, ABoxMayReachPastTheEdgeButNotLieOutside) {
    // What counts is the centre of the box. The first is centred at (-10 + 15, -5 + 10) = (5, 5);
    // the second at (315, 240), exactly on the lower edge, which is still accepted.
    const MarkedPicture cut{"a.png", {{-10, -5, 30, 20}, {300, 230, 30, 20}}};
    EXPECT_NO_THROW(checkInPicture(cut, 320, 240, kName));
    // The second box has its centre at 330 + 10 = 340, beyond the width of 320, and the first is
    // fine, so the message must name face 2.
    const MarkedPicture outside{"a.png", {{10, 10, 20, 20}, {330, 10, 20, 20}}};
    try {
        checkInPicture(outside, 320, 240, kName);
        ADD_FAILURE() << "a box outside the picture was taken";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "The truth file marks/truth.json: face 2 of \"a.png\" is centred "
                               "at (340, 20), outside the picture's 320x240");
    }
}

TEST(FaceTruth, AFileTooLargeOrMissingIsRefusedBeforeItIsParsed) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("none.json");
    EXPECT_THROW(readFaceTruth(missing), EFOpenError);
    const QString large = dir.filePath("large.json");
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing gives the file a length one byte over the cap without writing its content. That
    // content is not JSON, so getting EReadError, not the parser's EConvertError, shows that the
    // size is checked first.
    ASSERT_TRUE(file.resize(kMostTruthBytes + 1));
    file.close();
    try {
        readFaceTruth(large);
        ADD_FAILURE() << "a file over the cap was read";
    } catch (const EReadError& e) {
        EXPECT_NE(e.message().find("large.json is over 64 MiB"), std::string::npos);
    }
}

} // namespace
