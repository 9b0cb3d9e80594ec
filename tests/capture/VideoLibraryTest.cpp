// The video library opened on demand: a file that is missing, is no library,
// or is another library gives a message naming it, every time it is tried;
// the library of this build opens and reads.
#include "capture/VideoLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

using ::testing::HasSubstr;

TEST(VideoLibrary, AMissingDamagedOrForeignLibraryIsNamed) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvane-videolib-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path text = dir / "damaged.so";
    std::ofstream(text) << "not a library";
    const struct {
        std::filesystem::path file;
        const char* says;
    } cases[] = {
        {dir / "missing.so", "cannot be opened"},
        {text, "cannot be opened"},
        // A library that loads but is no video library: libm, which every
        // program here already holds.
        {"libm.so.6", "it has no entry quorvaneVideoLibrary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                openVideoLibrary(c.file);
                ADD_FAILURE() << "opened as the video library";
            } catch (const EVideoLibraryError& e) {
                EXPECT_THAT(e.what(), HasSubstr("The video library " + c.file.string()));
                EXPECT_THAT(e.what(), HasSubstr(c.says));
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(VideoLibrary, TheLibraryOfThisBuildIsFoundAndReads) {
    EXPECT_EQ(&openVideoLibrary(videoLibraryPath()), &videoLibrary());
    const std::unique_ptr<VideoInput> reader =
        videoFiles::openReader(QUORVANE_TEST_DATA "/video/walking_head.mkv");
    VideoFrame frame;
    ASSERT_TRUE(reader->next(frame));
    EXPECT_EQ(frame.image.width(), reader->info().width);
}

} // namespace
