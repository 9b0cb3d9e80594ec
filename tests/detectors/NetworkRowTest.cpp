// The network as a row of the program's score table: listed without loading
// anything, searched like any row, one network per concurrent caller, and
// the network library's and the model's faults as messages naming the file.
#include "detectors/NetworkHeads.h"
#include "detectors/ProgramHeadScores.h"

#include "support/imaging/TestPictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace detectors;
using testing::HasSubstr;

const TBitmap& photo() {
    static const TBitmap p = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    return p;
}

imaging::HeadFinding searched(const imaging::HeadScoreRow& row, const TBitmap& picture,
                              int top = 1) {
    imaging::HeadRequest request;
    request.row = &row;
    request.top = top;
    return imaging::findHeads(request, picture);
}

TEST(NetworkRow, TheProgramsTableEndsWithItAndListingItLoadsNothing) {
    const auto rows = programHeadScores();
    ASSERT_EQ(rows.size(), imaging::headScores().size() + 1);
    for (std::size_t i = 0; i < imaging::headScores().size(); ++i)
        EXPECT_EQ(rows[i].name, imaging::headScores()[i].name);
    const imaging::HeadScoreRow& network = imaging::headScore("network", rows);
    EXPECT_EQ(&network, &rows.back());
    EXPECT_EQ(network.minScore(network.defaults()), 600);
    EXPECT_FALSE(network.usesRadiusRange);

    // A table of its own: nothing is made until a picture is prepared.
    const NetworkModel model;
    const imaging::HeadScoreRow row = networkScoreRow(model);
    EXPECT_EQ(model.networksMade(), 0u);
    const imaging::HeadFinding f = searched(row, photo());
    ASSERT_TRUE(f.found);
    // The search's answer is the network's own best head.
    FaceNetwork direct(shippedModelPath());
    const std::vector<NetworkHead> heads = networkHeads(direct, photo(), 600, 1);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(f.heads[0].x, heads[0].x);
    EXPECT_EQ(f.heads[0].y, heads[0].y);
    EXPECT_EQ(f.heads[0].radius, heads[0].radius);
    EXPECT_EQ(f.heads[0].score, heads[0].score);
    searched(row, photo());
    EXPECT_EQ(model.networksMade(), 1u) << "one caller at a time: the same network again";
}

TEST(NetworkRow, ThreadsAtOnceEachRunTheirOwnNetworkAndAgree) {
    const NetworkModel model;
    const imaging::HeadScoreRow row = networkScoreRow(model);
    const imaging::HeadFinding alone = searched(row, photo(), 3);
    constexpr int kThreads = 6;
    std::vector<imaging::HeadFinding> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 3; ++n)
                found[std::size_t(t)] = searched(row, photo(), 3);
        });
    for (std::thread& t : threads)
        t.join();
    for (const imaging::HeadFinding& f : found) {
        ASSERT_EQ(f.heads.size(), alone.heads.size());
        for (std::size_t k = 0; k < f.heads.size(); ++k) {
            EXPECT_EQ(f.heads[k].x, alone.heads[k].x);
            EXPECT_EQ(f.heads[k].score, alone.heads[k].score);
        }
    }
    EXPECT_GE(model.networksMade(), 1u);
    EXPECT_LE(model.networksMade(), std::size_t(kThreads) + 1);
}

// A missing or damaged network library or model: the search fails with a
// message naming the file, every time it is tried, and nothing crashes.
TEST(NetworkRow, AMissingOrDamagedLibraryOrModelIsNamed) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvane-netrow-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path text = dir / "damaged.so";
    std::ofstream(text) << "not a library";
    const std::filesystem::path model = dir / "damaged.onnx";
    std::ofstream(model) << "not a network";
    // A library that loads but is no network library: libm, which every
    // program here already holds.
    const std::filesystem::path library = networkLibraryPath();
    const struct {
        std::filesystem::path library, model;
        const char* says;
        std::filesystem::path named;
    } cases[] = {
        {dir / "missing.so", shippedModelPath(), "The network library", dir / "missing.so"},
        {text, shippedModelPath(), "The network library", text},
        {library, dir / "missing.onnx", "The face model", dir / "missing.onnx"},
        {library, model, "The face model", model},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.string());
        const NetworkModel broken(c.library, c.model);
        const imaging::HeadScoreRow row = networkScoreRow(broken);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                searched(row, photo());
                ADD_FAILURE() << "searched with a broken network";
            } catch (const EFaceModelError& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.says));
                EXPECT_THAT(e.what(), HasSubstr(c.named.string()));
            }
        }
    }
    try {
        NetworkLibrary{std::filesystem::path("libm.so.6")};
        ADD_FAILURE() << "libm taken for the network library";
    } catch (const ENetworkLibraryError& e) {
        EXPECT_THAT(e.what(), HasSubstr("libm.so.6"));
        EXPECT_THAT(e.what(), HasSubstr("quorvaneNetworkLibrary"));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
