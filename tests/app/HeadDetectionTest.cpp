// The head detection command in the window: its labels and images, its
// failures, and the guards while it lets messages run.
#include "imaging/HeadDetection.h"
#include "app/Application.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/RuleForms.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

TBitmap whiteImage(int width, int height) {
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, clWhite);
    return image;
}

// A source with a dark disc of radius 22 around (140, 100) on white, and
// some grey noise.
TBitmap discPicture() {
    TBitmap image = whiteImage(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int dx = x - 140, dy = y - 100;
            if (dx * dx * 36 + dy * dy * 25 <= 22 * 22 * 36)
                image.setPixel(x, y, 0x202020);
            else if ((x * 7 + y * 13) % 31 == 0)
                image.setPixel(x, y, 0x909090);
        }
    return image;
}

bool allOutlinesReleased() {
    for (const EllipticalOutline& o : outlines)
        if (o.stepCount != 0) return false;
    return true;
}

class HeadDetection : public testing::Test {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void detect(const char* smallest, const char* largest) {
        form->Edit1->setText(QString::fromUtf8(smallest));
        form->Edit2->setText(QString::fromUtf8(largest));
        QTest::mouseClick(form->Button5, Qt::LeftButton);
    }
    QStringList labels() const {
        return {form->Label1->text(), form->Label2->text(), form->Label3->text(),
                form->Label7->text()};
    }

    DialogsSpy dialogs;
    QStringList& boxes = dialogs.errors;
    std::unique_ptr<TForm1> form;
};

TEST_F(HeadDetection, ShowsTheBestMatchAndDrawsItInBothImages) {
    *form->sourceBitmap = discPicture();
    // What the detection must find, worked out without the window.
    TBitmap source = discPicture(), work;
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable table;
    const auto expected = detectHead(
        source, work, 16, 25,
        [](const TBitmap& s, TBitmap& w) { testrules::runLiteral("edge", s, w); }, quiet, best,
        table);
    ASSERT_GT(expected.score, 0);

    detect("16", "25");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" / ").toStdString();
    EXPECT_EQ(labels(),
              (QStringList{QString::number(expected.x), QString::number(expected.y),
                           QString::number(expected.radius), QString::number(expected.score)}));
    EXPECT_EQ(form->minRadius, 16);
    EXPECT_EQ(form->maxRadius, 25);
    EXPECT_TRUE(*form->sourceBitmap == source);
    EXPECT_TRUE(*form->workBitmap == work);
    // Both images are shown as drawn, red ring included.
    ASSERT_NE(form->Image1->picture().bitmap(), nullptr);
    ASSERT_NE(form->Image2->picture().bitmap(), nullptr);
    EXPECT_TRUE(*form->Image1->picture().bitmap() == source);
    EXPECT_TRUE(*form->Image2->picture().bitmap() == work);
    EXPECT_TRUE(allOutlinesReleased());
}

// At a reduction the range may span more than 25 radii (here 49 at ½); the
// work image is the full picture's edge map, and both images get the outlines
// the reduced search found, drawn at full size.
TEST_F(HeadDetection, AReducedDetectionDrawsAtFullSizeWhatTheReducedSearchFinds) {
    *form->sourceBitmap = discPicture();
    form->model().setHeadReduction(2);
    imaging::HeadRequest request;
    request.settings.minRadius = 4;
    request.settings.maxRadius = 52;
    request.settings.reduction = 2;
    const imaging::HeadAnswer head = imaging::findHeads(request, discPicture()).best;
    TBitmap source = discPicture(), work;
    imaging::runRule(imaging::pixelRule("edge"), source, work);
    imaging::HeadDrawing().draw(head, source, &work);

    detect("4", "52");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" / ").toStdString();
    EXPECT_EQ(labels(), (QStringList{QString::number(head.x), QString::number(head.y),
                                     QString::number(head.radius), QString::number(head.score)}));
    EXPECT_NEAR(head.x + 3, 140, 2);
    EXPECT_NEAR(head.radius, 22, 2);
    EXPECT_TRUE(*form->sourceBitmap == source);
    EXPECT_TRUE(*form->workBitmap == work);
    EXPECT_TRUE(*form->Image1->picture().bitmap() == source);
    EXPECT_TRUE(*form->Image2->picture().bitmap() == work);

    // More than 25 reduced radii is refused as the described range is, in
    // the reduced picture's radii, before anything changes.
    detect("4", "60");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("At most 25 radii")) << boxes[0].toStdString();
    EXPECT_TRUE(*form->sourceBitmap == source);
}

TEST_F(HeadDetection, EmptyRangeDrawsNothingAndShowsTheStartMatch) {
    *form->sourceBitmap = discPicture();
    setCaption(form->Label7, QStringLiteral("77"));
    detect("25", "16");
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(labels(), (QStringList{"8", "8", "25", "77"}));
    TBitmap edges;
    testrules::runLiteral("edge", discPicture(), edges);
    EXPECT_TRUE(*form->workBitmap == edges);
    EXPECT_TRUE(*form->sourceBitmap == discPicture());
}

TEST_F(HeadDetection, ImageTooSmallForEveryOutlineKeepsTheStartMatch) {
    *form->sourceBitmap = whiteImage(40, 40); // narrower than 2 × 20 + 1
    setCaption(form->Label7, QStringLiteral("5"));
    detect("20", "20");
    EXPECT_TRUE(boxes.isEmpty());
    // No placement: Label7 keeps its caption; the ring of radius 20 (b = 23)
    // is drawn around (8, 8), mostly outside.
    EXPECT_EQ(labels(), (QStringList{"8", "8", "20", "5"}));
    EXPECT_EQ(form->workBitmap->pixel(8 + 20, 8), ColourWord(clRed));
    EXPECT_EQ(form->sourceBitmap->pixel(8 + 20 + 3, 8 + 3), ColourWord(clRed));
}

TEST_F(HeadDetection, RefusedInputsChangeNoLabelAndNoImage) {
    struct Case {
        const char *smallest, *largest, *box;
        int minRadius, maxRadius;
    };
    const Case cases[] = {
        {"", "25", "'' is not a valid integer value.", 3, 4},
        {"16", "1y", "'1y' is not a valid integer value.", 16, 4},
        {"0", "10", "Invalid floating point operation.", 0, 10},
        {"-4", "10", "Invalid floating point operation.", -4, 10},
        {"16", "41",
         "At most 25 radii can be searched at once, and the range 16 to 41 has 26 radii.", 16, 41},
        {"27300", "27310", "A radius of 27310 is too large: the largest is 27306.", 27300, 27310},
    };
    *form->sourceBitmap = discPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        boxes.clear();
        form->minRadius = 3;
        form->maxRadius = 4;
        for (QLabel* label : {form->Label1, form->Label2, form->Label3, form->Label7})
            setCaption(label, QStringLiteral("x"));
        detect(c.smallest, c.largest);
        EXPECT_EQ(boxes, QStringList{c.box});
        EXPECT_EQ(labels(), (QStringList{"x", "x", "x", "x"}));
        EXPECT_EQ(form->minRadius, c.minRadius);
        EXPECT_EQ(form->maxRadius, c.maxRadius);
        EXPECT_TRUE(form->workBitmap->empty());
        EXPECT_TRUE(*form->sourceBitmap == discPicture());
        EXPECT_TRUE(allOutlinesReleased());
    }
}

TEST_F(HeadDetection, SecondClickDuringADetectionIsIgnored) {
    *form->sourceBitmap = discPicture();
    int clicksInside = 0;
    // Runs in the detection's first pump: a second detection, which would
    // fail on its radius 0 if it ran.
    QTimer::singleShot(0, form.get(), [&] {
        ++clicksInside;
        EXPECT_TRUE(form->headDetectionRunning());
        form->Edit1->setText(QStringLiteral("0"));
        QTest::mouseClick(form->Button5, Qt::LeftButton);
    });
    detect("16", "18");
    EXPECT_EQ(clicksInside, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" / ").toStdString();
    EXPECT_FALSE(form->headDetectionRunning());
    EXPECT_EQ(form->minRadius, 16);
    EXPECT_TRUE(allOutlinesReleased());
}

TEST_F(HeadDetection, ExitDuringADetectionClosesAfterItStops) {
    *form->sourceBitmap = discPicture();
    bool imagesThereInside = false;
    QTimer::singleShot(0, form.get(), [&] {
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        imagesThereInside = form->sourceBitmap && form->workBitmap && form->isVisible();
    });
    setCaption(form->Label1, QStringLiteral("x"));
    detect("16", "25");
    EXPECT_TRUE(imagesThereInside);
    EXPECT_TRUE(boxes.isEmpty());
    // Stopped at the pump: nothing more shown; then Exit's own work.
    EXPECT_EQ(form->Label1->text(), "0");
    EXPECT_EQ(form->sourceBitmap, nullptr);
    EXPECT_EQ(form->workBitmap, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(allOutlinesReleased());
}

TEST_F(HeadDetection, CloseBoxDuringADetectionClosesAfterItStops) {
    *form->sourceBitmap = discPicture();
    bool openInside = false;
    QTimer::singleShot(0, form.get(), [&] {
        form->close();
        openInside = form->isVisible();
    });
    detect("16", "25");
    EXPECT_TRUE(openInside);
    EXPECT_FALSE(form->isVisible());
    // The close box leaves the images to the end of the program.
    EXPECT_NE(form->sourceBitmap, nullptr);
    EXPECT_FALSE(form->headDetectionRunning());
}

} // namespace
