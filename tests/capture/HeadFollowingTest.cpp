// Following the head on every camera frame: each tick's result is what the
// following of the command line's `track` gives that frame (the first frame
// the detection of that frame alone), shown over the live picture and Image1
// and in the labels, while the tick itself stays what it was.
#include "CaptureFixture.h"

#include "app/HeadFollower.h"
#include "app/ImageContextMenu.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Frame n: a dark ring on a lightly speckled grey ground, its centre moving
// right and down and its radius growing from frame to frame.
TBitmap movingHead(int width, int height, int n) {
    TBitmap frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int speckle = ((x * 7 + y * 13 + n * 5) % 17) - 8;
            const std::uint32_t grey = std::uint32_t(190 + speckle);
            frame.setPixel(x, y, grey | grey << 8 | grey << 16);
        }
    const double cx = 100 + 12 * n, cy = 100 + 5 * n;
    const double a = 17 + n, b = 1.2 * a;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot((x - cx) / a, (y - cy) / b);
            if (std::abs(d - 1) < 0.06) frame.setPixel(x, y, 0x202020);
        }
    return frame;
}

FakeCamera headCamera() {
    FakeCamera camera;
    camera.frames = movingHead;
    return camera;
}

// What imaging::HeadFollowing with the window's score and edge map gives
// the last of these frames, followed one after the other.
imaging::HeadAnswer followedAlone(const std::vector<TBitmap>& frames, std::int32_t minRadius,
                                  std::int32_t maxRadius) {
    imaging::HeadSettings settings;
    settings.minRadius = minRadius;
    settings.maxRadius = maxRadius;
    settings.edgeBounds = imaging::pixelRule("edge").defaults();
    imaging::HeadFollowing following(imaging::defaultHeadScore(), settings);
    imaging::FollowedFrame last;
    for (const TBitmap& frame : frames)
        last = following.follow(frame);
    EXPECT_TRUE(last.finding.found);
    return last.shown;
}

// The head detection command on the frame alone, with the window's edge map.
HeadDetection detectAlone(const TBitmap& frame, std::int32_t minRadius, std::int32_t maxRadius) {
    TBitmap source = frame, work;
    const std::vector<double> edge = imaging::pixelRule("edge").defaults();
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable table;
    return detectHead(
        source, work, minRadius, maxRadius,
        [&](const TBitmap& from, TBitmap& to) {
            imaging::edgeMap(from, to, edge, imaging::pixelKernels());
        },
        quiet, best, table);
}

class LiveHeadFollowing : public CaptureFixture {
protected:
    HeadFollower& follower() { return *form->headFollower(); }

    void startFollowing() {
        useCameras({{0, headCamera()}});
        form->Btn_PREVIEWClick(form->Btn_PREVIEW);
        follower().followAction()->setChecked(true);
    }
};

TEST_F(LiveHeadFollowing, EachFrameGetsWhatTrackGivesItAndTheTickStaysAsItWas) {
    for (const bool liveSkin : {false, true}) {
        SCOPED_TRACE(liveSkin);
        form = createMainForm();
        startFollowing();
        form->CheckBox1->setChecked(liveSkin);
        form->Edit1->setText(QStringLiteral("16"));
        form->Edit2->setText(QStringLiteral("30")); // 15 radii: the head grows through them

        std::vector<TBitmap> frames;
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            *form->workBitmap = TBitmap();
            tick();
            const TBitmap frame = movingHead(320, 240, n);
            ASSERT_EQ(*form->sourceBitmap, frame); // the source image stays the frame
            frames.push_back(frame);

            const imaging::HeadAnswer alone = followedAlone(frames, 16, 30);
            const imaging::HeadAnswer& head = follower().lastHead();
            EXPECT_EQ(head.x, alone.x);
            EXPECT_EQ(head.y, alone.y);
            EXPECT_EQ(head.radius, alone.radius);
            EXPECT_EQ(head.score, alone.score);
            if (n == 1) {
                // The first frame is searched whole, as the detection
                // command searches it; and it is the ring: the edge map
                // marks its outer border, two pixels out.
                const HeadDetection command = detectAlone(frame, 16, 30);
                EXPECT_EQ(head.x, command.x);
                EXPECT_EQ(head.y, command.y);
                EXPECT_EQ(head.radius, command.radius);
                EXPECT_EQ(head.score, command.score);
                EXPECT_NEAR(head.x + 3, 100 + 12 * n, 2);
                EXPECT_NEAR(head.radius, 19 + n, 1);
            }
            EXPECT_EQ(form->Label1->text(), QString::number(alone.x));
            EXPECT_EQ(form->Label2->text(), QString::number(alone.y));
            EXPECT_EQ(form->Label3->text(), QString::number(alone.radius));
            EXPECT_EQ(form->Label7->text(), QString::number(alone.score));

            // Image1 and the live picture carry the two outlines; the work
            // image is what the tick made of the frame (nothing, or the skin).
            imaging::HeadDrawing drawing;
            TBitmap marked = frame;
            drawing.draw(head, marked);
            ASSERT_NE(form->Image1->picture().bitmap(), nullptr);
            EXPECT_EQ(*form->Image1->picture().bitmap(), marked);
            std::vector<QPoint> ring;
            for (const auto& [x, y] : drawing.ringPoints(head))
                ring.emplace_back(x, y);
            EXPECT_EQ(hCaptureWnd.window()->marks(), ring);
            if (liveSkin) {
                TBitmap skin;
                imaging::runRule(imaging::pixelRule("hsv"), frame, skin);
                EXPECT_EQ(*form->workBitmap, skin);
            } else {
                EXPECT_TRUE(form->workBitmap->empty());
            }
        }
        EXPECT_EQ(follower().framesFollowed(), 4);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(form->Timer1->isActive());

        // Off: the live picture is bare again, and ticks follow nothing.
        follower().followAction()->setChecked(false);
        EXPECT_TRUE(hCaptureWnd.window()->marks().empty());
        tick();
        EXPECT_EQ(follower().framesFollowed(), 4);
    }
}

TEST_F(LiveHeadFollowing, AnUnpluggedCameraAndStopEndAsTheTickDoes) {
    FakeCamera camera = headCamera();
    camera.framesBeforeLoss = 2;
    useCameras({{0, camera}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    follower().followAction()->setChecked(true);

    for (int i = 0; i < 4; ++i)
        tick();
    // The last frame stays the source image, and is followed again.
    EXPECT_EQ(*form->sourceBitmap, movingHead(320, 240, 2));
    EXPECT_EQ(follower().framesFollowed(), 4);
    const TBitmap first = movingHead(320, 240, 1), last = movingHead(320, 240, 2);
    EXPECT_EQ(follower().lastHead().radius,
              followedAlone({first, last, last, last}, 16, 25).radius);
    EXPECT_TRUE(errors.isEmpty());

    form->Btn_STOPClick(form->Btn_STOP);
    QTest::qWait(60); // no tick, so nothing followed, after STOP
    EXPECT_EQ(follower().framesFollowed(), 4);
    EXPECT_TRUE(follower().following());
}

TEST_F(LiveHeadFollowing, ARangeItCannotSearchIsReportedOnceAndFollowingStops) {
    startFollowing();
    form->Edit1->setText(QStringLiteral("10"));
    form->Edit2->setText(QStringLiteral("40"));

    TApplication::runHandler([&] { tick(); });
    TApplication::runHandler([&] { tick(); });

    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toStdString(),
              "At most 25 radii can be searched at once, and the range 10 to 40 has 31 radii.");
    EXPECT_FALSE(follower().following());
    EXPECT_TRUE(form->Timer1->isActive()); // the tick itself went well
    EXPECT_EQ(*form->sourceBitmap, movingHead(320, 240, 2));
}

TEST_F(LiveHeadFollowing, ReducedFollowingSearchesTheWindowsReduction) {
    startFollowing();
    form->model().setHeadReduction(kAutoReduction);
    tick();
    imaging::HeadRequest request;
    request.settings.reduction = kAutoReduction;
    const imaging::HeadAnswer expected = imaging::findHeads(request, movingHead(320, 240, 1)).best;
    EXPECT_EQ(follower().lastHead().x, expected.x);
    EXPECT_EQ(follower().lastHead().y, expected.y);
    EXPECT_EQ(follower().lastHead().radius, expected.radius);
    EXPECT_EQ(follower().lastReduction(), 2);
}

TEST_F(LiveHeadFollowing, RecordsOneLinePerFollowedFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("head.csv"));
    dialogs.answerSaveFile = [&](const QString&) { return path; };
    startFollowing();
    TApplication::runHandler([&] { follower().chooseRecording(); });
    ASSERT_TRUE(follower().recording());

    QStringList expected{HeadFollower::kRecordHeader};
    for (int n = 1; n <= 3; ++n) {
        tick();
        const imaging::HeadAnswer& head = follower().lastHead();
        expected << QStringLiteral("%1,%2,%3,%4")
                        .arg(head.x)
                        .arg(head.y)
                        .arg(head.radius)
                        .arg(head.score);
    }
    follower().stopRecording();
    tick(); // not recorded

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[0], expected[0]);
    for (int i = 1; i < lines.size(); ++i) {
        // frame,time,x,y,radius,score: a camera's frames counted from 0 as
        // recorded, the time in seconds, rising.
        const QStringList fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), 6) << lines[i].toStdString();
        EXPECT_EQ(fields[0], QString::number(i - 1));
        EXPECT_EQ(fields.mid(2).join(','), expected[i]);
        if (i > 1) {
            EXPECT_GE(fields[1].toDouble(), lines[i - 1].split(',')[1].toDouble());
        }
    }

    // A file that cannot be written: its message, and nothing recorded.
    dialogs.answerSaveFile = [&](const QString&) { return dir.filePath("missing/head.csv"); };
    TApplication::runHandler([&] { follower().chooseRecording(); });
    EXPECT_FALSE(follower().recording());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot create file")) << errors[0].toStdString();
}

TEST_F(LiveHeadFollowing, TheCameraPanelsMenuHoldsTheSwitch) {
    QMenu* menu = form->imageContextMenu()->menuFor(ImageContextMenu::Target::Frame);
    EXPECT_TRUE(menu->actions().contains(follower().followAction()));
    delete menu;
    menu = form->imageContextMenu()->menuFor(ImageContextMenu::Target::Source);
    EXPECT_FALSE(menu->actions().contains(follower().followAction()));
    delete menu;
}

} // namespace
