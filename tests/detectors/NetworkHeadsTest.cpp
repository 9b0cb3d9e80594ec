// The trained face network as a head score: faces on the project's photos at
// any size, none on pictures without a face, its answers in the heads'
// coordinates, the score table's search over it, and the model file's faults.
#include "detectors/NetworkHeads.h"
#include "imaging/EllipticalOutline.h"
#include "imaging/Filters.h"

#include "support/imaging/TestPictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace detectors;
using testing::HasSubstr;

FaceNetwork& shipped() {
    static FaceNetwork network(shippedModelPath());
    return network;
}

// The picture pasted into a larger one of flat grey at (left, top).
TBitmap pastedInto(const TBitmap& picture, int width, int height, int left, int top) {
    TBitmap out(width, height);
    for (int y = 0; y < height; ++y)
        std::memset(out.row(y), 120, out.stride());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(out.row(top + y) + 3 * left, picture.row(y), picture.stride());
    return out;
}

// The face's own geometry holds: the eyes above the nose above the mouth, the
// subject's right eye on the picture's left, all inside the head's ellipse.
void expectAFace(const NetworkHead& h) {
    const auto& m = h.landmarks;
    EXPECT_LT(m[0], m[2]) << "right eye left of the left eye";
    EXPECT_LT(std::max(m[1], m[3]), m[5]) << "eyes above the nose";
    EXPECT_LT(m[5], std::min(m[7], m[9])) << "nose above the mouth";
    EXPECT_LT(m[6], m[8]) << "mouth's right corner left of its left one";
    const double cx = h.x + imaging::edges::kShift, cy = h.y + imaging::edges::kShift;
    const double b = verticalSemiAxis(h.radius);
    for (int k = 0; k < 5; ++k) {
        const double dx = (m[std::size_t(2 * k)] - cx) / h.radius;
        const double dy = (m[std::size_t(2 * k + 1)] - cy) / b;
        EXPECT_LT(dx * dx + dy * dy, 1.0) << "landmark " << k << " inside the ellipse";
    }
}

TEST(FaceNetwork, FindsTheFaceOnEachPhotoWithItsLandmarks) {
    for (const std::string& path : testpictures::photoPaths()) {
        SCOPED_TRACE(path);
        const TBitmap photo = testpictures::loadBmp24(path);
        const std::vector<NetworkHead> heads = networkHeads(shipped(), photo, 600, 5);
        ASSERT_EQ(heads.size(), 1u) << "one face, and nothing else above the threshold";
        const NetworkHead& h = heads.front();
        EXPECT_GE(h.score, 800);
        EXPECT_LE(h.score, 1000);
        // A portrait's face: a good part of the picture, in its upper two thirds.
        EXPECT_GT(h.radius, photo.height() / 10);
        EXPECT_LT(h.radius, photo.height() / 2);
        EXPECT_LT(h.y, photo.height() * 2 / 3);
        expectAFace(h);
    }
}

TEST(FaceNetwork, HeadIsTheEllipseRoundTheFaceBox) {
    NetworkFace face;
    face.x = 100;
    face.y = 50;
    face.width = 40;
    face.height = 48;
    face.confidence = 0.8764f;
    const NetworkHead h = headOf(face);
    // Centre (120, 74) drawn 3 pixels down and right of the answer.
    EXPECT_EQ(h.x, 120 - imaging::edges::kShift);
    EXPECT_EQ(h.y, 74 - imaging::edges::kShift);
    EXPECT_EQ(h.score, 876);
    // √(20² + 20²) = 28.3 passes through the box's corners; its outline's
    // half-height, 33 rounded down, would cut them: 29 (34) holds them.
    EXPECT_EQ(h.radius, 29);
    for (const auto& [dx, dy] : {std::pair{-20.0, -24.0}, {20.0, 24.0}, {-20.0, 24.0}})
        EXPECT_LE(dx * dx / (h.radius * h.radius) +
                      dy * dy / (verticalSemiAxis(h.radius) * double(verticalSemiAxis(h.radius))),
                  1.0 + 1e-9);
}

// Faces far smaller and far larger than the network's input: the same face
// pasted small into a large picture, and the photo blown up to fill one.
TEST(FaceNetwork, FindsFacesOfAnySize) {
    const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    const NetworkHead base = networkHeads(shipped(), photo, 600).at(0);
    struct Case {
        const char* name;
        TBitmap picture;
        double scale;
        int left, top;
    };
    const Case cases[] = {
        {"blown up four times", testpictures::scaledTo(photo, 1280, 960), 4.0, 0, 0},
        {"blown up eight times", testpictures::scaledTo(photo, 2560, 1920), 8.0, 0, 0},
        {"a third of its size in a large picture",
         pastedInto(testpictures::scaledTo(photo, 107, 80), 1280, 960, 900, 700), 107.0 / 320, 900,
         700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<NetworkHead> heads = networkHeads(shipped(), c.picture, 600, 3);
        ASSERT_EQ(heads.size(), 1u);
        const double cx = c.left + (base.x + imaging::edges::kShift) * c.scale;
        const double cy = c.top + (base.y + imaging::edges::kShift) * c.scale;
        EXPECT_NEAR(heads[0].x + imaging::edges::kShift, cx, 0.1 * base.radius * c.scale + 2);
        EXPECT_NEAR(heads[0].y + imaging::edges::kShift, cy, 0.1 * base.radius * c.scale + 2);
        EXPECT_NEAR(heads[0].radius, base.radius * c.scale, 0.2 * base.radius * c.scale + 2);
    }
    EXPECT_EQ(shipped().pyramid(2000, 960), (std::vector<double>{1, 0.5, 0.25}));
    EXPECT_EQ(shipped().pyramid(1280, 960), (std::vector<double>{1, 0.5}));
    EXPECT_EQ(shipped().pyramid(640, 480), (std::vector<double>{1}));
    EXPECT_EQ(shipped().pyramid(1920, 1080), (std::vector<double>{1, 0.5, 0.25}));
    // A photo's 12 million pixels: the finest level at most a full-HD frame's.
    EXPECT_EQ(shipped().pyramid(4000, 3000), (std::vector<double>{0.25, 0.125}));
    EXPECT_TRUE(shipped().pyramid(0, 480).empty());
}

// The confidence map: cells of stride 8 at the finest level covering the
// whole picture, at its highest on the face the network answers with and low
// on a picture without any; the prepared picture's landscape is this map.
TEST(FaceNetwork, ConfidenceMapCoversThePictureAndPeaksOnTheFace) {
    const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    struct Case {
        const char* name;
        TBitmap picture;
        int cell;
    };
    const Case cases[] = {
        {"the photo", photo, 8},
        // 4.9 million pixels: the finest level is at ½.
        {"blown up eight times", testpictures::scaledTo(photo, 2560, 1920), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceConfidenceMap map;
        const std::vector<NetworkFace> faces = shipped().faces(c.picture, {0.6f, 1}, &map);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(map.cell, c.cell);
        EXPECT_EQ(map.width, (c.picture.width() + c.cell - 1) / c.cell);
        EXPECT_EQ(map.height, (c.picture.height() + c.cell - 1) / c.cell);
        ASSERT_EQ(map.values.size(), std::size_t(map.width) * std::size_t(map.height));
        const auto peak = std::max_element(map.values.begin(), map.values.end());
        EXPECT_FLOAT_EQ(*peak, faces[0].confidence);
        const int i = int(peak - map.values.begin()) % map.width;
        const int j = int(peak - map.values.begin()) / map.width;
        const NetworkFace& f = faces[0];
        EXPECT_TRUE((i + 0.5) * c.cell > f.x && (i + 0.5) * c.cell < f.x + f.width &&
                    (j + 0.5) * c.cell > f.y && (j + 0.5) * c.cell < f.y + f.height)
            << "the peak's cell lies in the face's box";
        EXPECT_FLOAT_EQ(map.at(i * c.cell, j * c.cell), *peak);
        EXPECT_EQ(map.at(c.picture.width() + c.cell, 0), 0.0f) << "nothing outside";
    }
    TBitmap flat(320, 240);
    std::memset(flat.bits(), 128, flat.stride() * 240);
    FaceConfidenceMap map;
    EXPECT_TRUE(shipped().faces(flat, {0.6f, 1}, &map).empty());
    ASSERT_EQ(map.values.size(), 40u * 30u);
    EXPECT_LT(*std::max_element(map.values.begin(), map.values.end()), 0.6f);
    shipped().faces(TBitmap(), {}, &map);
    EXPECT_TRUE(map.empty()) << "an empty picture, an empty map";

    // The landscape of the prepared photo is the map, at any radius: level
    // cell (x, y) is the ring centred on picture pixel (x, y).
    const auto prepared = prepareNetworkPicture(shipped(), photo, {});
    const auto& picture = dynamic_cast<const NetworkHeadPicture&>(*prepared);
    const imaging::HeadLandscape land =
        imaging::headLandscape(*prepared, picture.heads().front().radius);
    ASSERT_EQ(land.width, photo.width());
    std::vector<double> parts(prepared->partCount());
    for (const auto& [x, y] : {std::pair{0, 0}, {100, 60}, {160, 120}, {300, 200}})
        EXPECT_EQ(land.scores[std::size_t(y) * std::size_t(land.width) + std::size_t(x)],
                  std::lround(1000 * picture.confidenceMap().at(x, y)))
            << x << ", " << y;
    EXPECT_EQ(prepared->landscapeCell(), 8);
}

TEST(FaceNetwork, TopKGivesEveryFaceBestFirst) {
    const TBitmap a = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    const TBitmap b = testpictures::loadBmp24(testpictures::photoPaths()[1]);
    TBitmap both = pastedInto(a, 640, 240, 0, 0);
    for (int y = 0; y < 240; ++y)
        std::memcpy(both.row(y) + 3 * 320, b.row(y), b.stride());
    const std::vector<NetworkHead> two = networkHeads(shipped(), both, 600, 5);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_GE(two[0].score, two[1].score);
    EXPECT_NE(two[0].x < 317, two[1].x < 317) << "one face on each half";
    const std::vector<NetworkHead> one = networkHeads(shipped(), both, 600, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, two[0].x);
    EXPECT_EQ(one[0].score, two[0].score);
    // A threshold above both leaves nothing.
    EXPECT_TRUE(networkHeads(shipped(), both, two[0].score + 1, 5).empty());
}

TEST(FaceNetwork, NoHeadOnPicturesWithoutAFace) {
    struct Case {
        const char* name;
        TBitmap picture;
    };
    TBitmap flat(320, 240), gradient(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            std::memset(flat.row(y) + 3 * x, 128, 3);
            std::memset(gradient.row(y) + 3 * x, x * 255 / 319, 3);
        }
    const Case cases[] = {
        {"flat grey", flat},
        {"a gradient", gradient},
        {"noise", testpictures::randomPicture(320, 240, 7)},
        {"one pixel", TBitmap(1, 1)},
        {"empty", TBitmap()},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(networkHeads(shipped(), c.picture, 600, 5).empty()) << c.name;
}

// The score table's search over the network's answers: the same head, its
// parts, K heads, and "no head" below the threshold.
TEST(NetworkHeadPicture, SearchGivesTheNetworksHeadsWithTheirParts) {
    const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[1]);
    const NetworkHead direct = networkHeads(shipped(), photo, 600).at(0);
    const auto prepared = prepareNetworkPicture(shipped(), photo, {});
    for (const int top : {1, 3}) {
        SCOPED_TRACE(top);
        const imaging::HeadFinding f = imaging::findHeads(*prepared, 600, top);
        ASSERT_TRUE(f.found);
        ASSERT_EQ(f.heads.size(), 1u);
        EXPECT_EQ(f.heads[0].x, direct.x);
        EXPECT_EQ(f.heads[0].y, direct.y);
        EXPECT_EQ(f.heads[0].radius, direct.radius);
        EXPECT_EQ(f.heads[0].score, direct.score);
        const imaging::HeadExplanation why =
            imaging::explainPlacement(*prepared, f.heads[0].placement);
        EXPECT_EQ(why.answer.score, direct.score);
        ASSERT_EQ(why.parts.size(), std::size(kNetworkScoreParts));
        EXPECT_NEAR(why.parts[networkscore::kConfidence], direct.score / 1000.0, 0.0005);
        EXPECT_DOUBLE_EQ(why.parts[networkscore::kNoseX], direct.landmarks[4]);
    }
    // Above its score: no head, and the best shows what came closest.
    const imaging::HeadFinding none = imaging::findHeads(*prepared, direct.score + 1, 1);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.best.score, direct.score);
    // A placement beside the head scores nothing.
    imaging::Placement beside = none.best.placement;
    beside.x += 1;
    std::vector<double> parts(prepared->partCount());
    EXPECT_EQ(prepared->score(beside, parts), 0);
    // A picture without a face has no placement.
    const auto empty = prepareNetworkPicture(shipped(), TBitmap(64, 48), {});
    const imaging::HeadFinding nothing = imaging::findHeads(*empty, 0, 3);
    EXPECT_FALSE(nothing.found);
    EXPECT_FALSE(nothing.searched);
}

class ModelFile : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(testing::TempDir()) / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string shippedBytes() {
        std::ifstream in(shippedModelPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(ModelFile, TheShippedModelIsFoundAndLoads) {
    EXPECT_EQ(shippedModelPath().filename(), kShippedModel);
    EXPECT_TRUE(std::filesystem::is_regular_file(shippedModelPath())) << shippedModelPath();
    EXPECT_EQ(shipped().modelFile(), shippedModelPath());
}

TEST_F(ModelFile, EveryFaultIsRefusedNamingTheFile) {
    const std::string model = shippedBytes();
    ASSERT_GT(model.size(), 1000u);
    std::string flipped = model;
    for (std::size_t i = 0; i < flipped.size(); i += 7)
        flipped[i] = char(~flipped[i]);
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* says;
    };
    const Case cases[] = {
        {"missing", std::filesystem::path(testing::TempDir()) / "no-such-model.onnx",
         "cannot be opened"},
        {"a folder", std::filesystem::path(testing::TempDir()), "cannot be"},
        {"empty", write("empty.onnx", ""), "damaged"},
        {"text", write("text.onnx", "this is no network at all\n"), "damaged"},
        {"cut in half", write("half.onnx", model.substr(0, model.size() / 2)), "damaged"},
        {"bytes flipped", write("flipped.onnx", flipped), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FaceNetwork network(c.file);
            ADD_FAILURE() << "loaded";
        } catch (const EFaceModelError& e) {
            EXPECT_THAT(e.message(), HasSubstr(c.file.string()));
            EXPECT_THAT(e.message(), HasSubstr(c.says));
        }
    }
}

} // namespace
