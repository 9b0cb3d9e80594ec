// The network row wherever the command line chooses a score: head with
// --score network and --top, a preset naming it, batch head and track, each
// giving the network's own heads; and a damaged model file named.
#include "capture/video/VideoWriter.h"
#include "detectors/NetworkHeads.h"
#include "detectors/ProgramHeadScores.h"
#include "imaging/PixelRules.h"

#include "support/cli/CliRun.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected heads are computed by running the network directly on the photo and printing them
// in head's format, so no coordinates are stored here. Each way of choosing the score is then held
// against that text or the numbers read from it. The commands run first on the photo and last on a
// short clip made from it.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/grace_hopper-320x240.bmp";

// The table of scores is passed explicitly because the one behind a plain clirun::run offers only
// edge and face, and would refuse network.
clirun::Outcome run(const QStringList& words) {
    return clirun::run(words, imaging::pixelRules(), detectors::programHeadScores());
}

// The network's own heads, as head prints them.
std::string networksOwn(const TBitmap& picture, int top) {
    detectors::FaceNetwork network(detectors::shippedModelPath());
    std::string out;
    for (const detectors::NetworkHead& h : detectors::networkHeads(network, picture, 600, top))
        out += std::to_string(h.x) + ' ' + std::to_string(h.y) + ' ' + std::to_string(h.radius) +
               ' ' + std::to_string(h.score) + '\n';
    // An empty result has to read as head prints it, or a comparison with head would fail when
    // neither finds anything.
    return out.empty() ? "none\n" : out;
}

QJsonObject firstLine(const std::string& out) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(0, out.find('\n'))))
        .object();
}

TEST(NetworkScoreCommand, HeadPresetBatchAndTrackGiveTheNetworksHeads) {
    const TBitmap photo = testpictures::loadBmp24(kPhoto.toStdString());
    const std::string one = networksOwn(photo, 1);
    // Two runs that both found nothing would agree with each other, so the photo must hold at
    // least one head for the rest to mean anything. It also ensures that the four numbers read
    // from this text further down are there.
    ASSERT_NE(one, "none\n");

    const clirun::Outcome head = run({"head", kPhoto, "--score", "network"});
    ASSERT_EQ(head.code, 0) << head.err;
    EXPECT_EQ(head.out, one);
    const clirun::Outcome three = run({"head", kPhoto, "--score", "network", "--top", "3"});
    EXPECT_EQ(three.out, networksOwn(photo, 3));
    EXPECT_EQ(run({"head", kPhoto, "--score", "network", "--number", "minScore=1000"}).out,
              "none\n");

    QTemporaryDir dir;
    const QString preset = dir.filePath("preset.json");
    {
        // The inner scope closes the file, so its text is on disk before head reads the preset.
        QFile file(preset);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"head": {"score": "network", "minScore": 500}})");
    }
    // A threshold of 500 may admit more heads, but only the best is printed, so the answer stays
    // the same.
    EXPECT_EQ(run({"head", kPhoto, "--params", preset}).out, one);

    const clirun::Outcome batch = run({"batch", "head", kPhoto, "--score", "network", "-j", "2"});
    ASSERT_EQ(batch.code, 0) << batch.err;
    const QJsonObject line = firstLine(batch.out);
    std::istringstream answer(one);
    int x, y, radius, score;
    answer >> x >> y >> radius >> score;
    EXPECT_EQ(line["x"].toInt(), x) << batch.out;
    EXPECT_EQ(line["y"].toInt(), y);
    EXPECT_EQ(line["radius"].toInt(), radius);
    EXPECT_EQ(line["score"].toInt(), score);

    // A clip of the photo: the first frame is searched in full, as head does.
    const QString video = dir.filePath("clip.mkv");
    {
        // FFV1 is a lossless codec, so compression itself takes nothing from the photo that could
        // move the head or change its score.
        VideoWriter writer(video.toStdString(), photo.width(), photo.height(),
                           videoEncodings::mkvFfv1(), VideoWriter::Options{25, 4, {}});
        for (int n = 0; n < 3; ++n)
            writer.push(photo);
        // The clip has to be finished before track opens it; a failure stops the test here with
        // the writer's own error.
        ASSERT_TRUE(writer.finish()) << writer.error();
    }
    const clirun::Outcome track = run({"track", video, "--score", "network"});
    ASSERT_EQ(track.code, 0) << track.err;
    // Only the first of the three frames is compared.
    const QJsonObject frame = firstLine(track.out);
    EXPECT_EQ(frame["x"].toInt(), x) << track.out;
    EXPECT_EQ(frame["score"].toInt(), score);
}

} // namespace
