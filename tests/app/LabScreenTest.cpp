// The lab on a small screen and on a clean picture: it fits 1280 × 800 on
// every page, opens beside the main window and where the user last put it,
// studies the picture as opened (never the ring the head detection's button
// draws into the source image), and a mask stays with its picture.
#include "app/CrCbPlaneView.h"
#include "app/HistogramView.h"
#include "app/ImageContextMenu.h"
#include "app/LabHeadPage.h"
#include "app/LabHeadScore.h"
#include "app/LabLandscape.h"
#include "app/LabPictureView.h"
#include "app/LabPlots.h"
#include "app/LabWindow.h"
#include "app/Unit1.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPhoto = QStringLiteral(QUORVANE_TEST_DATA "/photos/grace_hopper-320x240.bmp");
const QRect kScreen(0, 0, 1280, 800);

class LabScreen : public testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(QString::fromLatin1(LabWindow::kGeometryKey));
        form = createMainForm();
        // Where a window manager puts a first window.
        form->move(0, 0);
        form->show();
        form->openPictureFile(kPhoto);
    }
    LabWindow* openLab() {
        form->imageContextMenu()->openLab();
        LabWindow* lab = form->imageContextMenu()->lab();
        QApplication::processEvents();
        return lab;
    }
    // Lays out the lab as it would be shown now.
    static void settle(QWidget* window) {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        window->layout()->activate();
    }

    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form;
};

TEST_F(LabScreen, FitsTheScreenOnEveryPageAndEveryControlKeepsItsRoom) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen);
    LabWindow* lab = openLab();
    // Beside the main window, not over it, and on the screen.
    EXPECT_TRUE(kScreen.contains(lab->frameGeometry())) << lab->frameGeometry().x();
    EXPECT_FALSE(lab->frameGeometry().intersects(form->frameGeometry()));

    const QRect placed = lab->geometry();
    std::vector<std::pair<std::string, std::string>> pages;
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        pages.emplace_back(std::string(rule.command), std::string());
    for (const imaging::HeadScoreRow& row : imaging::headScores())
        pages.emplace_back("head", std::string(row.name));
    for (const auto& [command, score] : pages) {
        SCOPED_TRACE(command + " " + score);
        lab->selectRule(command);
        if (!score.empty()) form->model().setHeadScore(score);
        settle(lab);
        const QSize least = lab->minimumSizeHint().expandedTo(lab->minimumSize());
        // Well under the screen: room for the main window beside it.
        EXPECT_LE(least.width(), 600);
        EXPECT_LE(least.height(), 560);
        const QRect frame = lab->frameGeometry();
        EXPECT_TRUE(kScreen.contains(frame))
            << frame.x() << " " << frame.y() << " " << frame.width() << " " << frame.height();
        // The size the page asks for fits too: what does not, scrolls.
        EXPECT_LE(lab->sizeHint().width(), kScreen.width());
        EXPECT_LE(lab->sizeHint().height(), kScreen.height() - 40);
        // Squeezed to its least size, no number box is narrower than it
        // needs to show its number.
        lab->resize(least);
        settle(lab);
        for (QAbstractSpinBox* box : lab->findChildren<QAbstractSpinBox*>()) {
            if (!box->isVisibleTo(lab)) continue;
            EXPECT_GE(box->width(), box->minimumSizeHint().width())
                << box->objectName().toStdString();
        }
        lab->setGeometry(placed);
    }
}

TEST_F(LabScreen, OpensWhereTheUserLastPutIt) {
    LabWindow* lab = openLab();
    const QRect put(640, 40, 600, 620);
    lab->setGeometry(put);
    QApplication::processEvents();
    lab->hide();
    // A window made afresh (the next start of the program) reads the place back.
    form.reset();
    form = createMainForm();
    form->move(0, 0);
    form->show();
    lab = openLab();
    EXPECT_EQ(lab->geometry(), put);
}

TEST_F(LabScreen, SearchesAndPreviewsTheSameBeforeAndAfterTheButtonDrawsItsRing) {
    LabWindow* lab = openLab();
    lab->selectRule("edge");
    const TBitmap edgesBefore = *form->workBitmap;
    lab->selectRule("head");
    const QString foundBefore = lab->headPage()->findingText();
    ASSERT_TRUE(foundBefore.contains(QString::fromUtf8("頭部 1"))) << foundBefore.toStdString();
    const TBitmap opened = *form->sourceBitmap;

    form->Button5->click();
    // The window's own behaviour: the ring is in the source image.
    ASSERT_NE(*form->sourceBitmap, opened);
    lab->headPage()->analyse();
    EXPECT_EQ(lab->headPage()->findingText(), foundBefore);
    lab->selectRule("edge");
    EXPECT_EQ(*form->workBitmap, edgesBefore);
    // A picture opened again is the lab's picture from then on.
    form->openPictureFile(kPhoto);
    EXPECT_EQ(*form->sourceBitmap, opened);
}

TEST_F(LabScreen, AMaskGoesWithThePictureItWasOpenedFor) {
    LabWindow* lab = openLab();
    lab->selectRule("hsv");
    const TBitmap mask = testpictures::randomPicture(320, 240, 3);
    const QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.bmp"));
    const QString small = dir.filePath(QStringLiteral("small.bmp"));
    writeImage(testpictures::randomPicture(320, 240, 4), other);
    writeImage(testpictures::randomPicture(100, 80, 4), small);

    struct Case {
        const char* name;
        bool keep;
        const QString& next;
        bool kept;
    };
    const Case cases[] = {
        {"another picture", false, other, false},
        {"kept as asked, same size", true, other, true},
        {"kept as asked, but another size", true, small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->openPictureFile(kPhoto);
        lab->setTruth(mask);
        ASSERT_TRUE(lab->hasTruth());
        // The scores name the mask they use.
        EXPECT_TRUE(lab->metricsText().contains(QString::fromUtf8("（已載入）")))
            << lab->metricsText().toStdString();
        lab->findChild<QCheckBox*>(QStringLiteral("keepTruth"))->setChecked(c.keep);
        form->openPictureFile(c.next);
        EXPECT_EQ(lab->hasTruth(), c.kept);
        if (!c.kept) {
            EXPECT_EQ(lab->scores().tp + lab->scores().fp, 0);
        }
    }
    // The lab closed does not keep a mask either.
    form->openPictureFile(kPhoto);
    lab->setTruth(mask);
    lab->findChild<QCheckBox*>(QStringLiteral("keepTruth"))->setChecked(false);
    lab->hide();
    form->openPictureFile(other);
    EXPECT_FALSE(lab->hasTruth());
}

TEST_F(LabScreen, ThePictureViewZoomsAndPansAroundThePixelsItShows) {
    LabWindow* lab = openLab();
    lab->selectRule("hsv");
    LabPictureView* view = lab->pictureView();
    view->resize(400, 300);
    ASSERT_EQ(view->picture().size(), QSize(320, 240));
    // Fitted: the whole picture shows.
    EXPECT_TRUE(view->fitted());
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    int x = 0, y = 0;
    ASSERT_TRUE(view->pictureAt(QPointF(399, 299), x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(319, 239));
    // The point under the wheel stays where it is.
    ASSERT_TRUE(view->pictureAt(QPointF(100, 100), x, y));
    view->zoomBy(4, QPointF(100, 100));
    int x2 = 0, y2 = 0;
    ASSERT_TRUE(view->pictureAt(QPointF(100, 100), x2, y2));
    EXPECT_EQ(QPoint(x2, y2), QPoint(x, y));
    EXPECT_DOUBLE_EQ(view->zoom(), 5.0);
    view->panBy(QPointF(50, 0));
    ASSERT_TRUE(view->pictureAt(QPointF(150, 100), x2, y2));
    EXPECT_EQ(QPoint(x2, y2), QPoint(x, y));
    view->showActualSize();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    view->fit();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    // The head page shows its landscape there, as zoomable.
    lab->selectRule("head");
    EXPECT_TRUE(lab->headPage()->landscape()->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(lab->plots()->isVisible());
}

} // namespace

namespace {

TEST_F(LabScreen, TheReadoutShowsColoursRedFirstAndGoesWithItsRule) {
    LabWindow* lab = openLab();
    TBitmap source(2, 1);
    source.setPixel(0, 0, 0x7896C8); // r 200, g 150, b 120: a skin colour
    *form->sourceBitmap = source;
    lab->selectRule("hsv");
    lab->explainAt(0, 0, true);
    EXPECT_TRUE(lab->whyText().contains(QStringLiteral("#C89678"))) << lab->whyText().toStdString();
    EXPECT_TRUE(lab->whyText().contains(QStringLiteral("0x007896C8")));
    // Another rule: what was said of the last one goes.
    lab->selectRule("crcb");
    EXPECT_FALSE(lab->whyText().contains(QStringLiteral("(0, 0)")));
    // Each page its plots: the Cr–Cb plane with the CrCb rule only.
    EXPECT_TRUE(lab->crcbPlane()->isVisible());
    lab->selectRule("hsv");
    EXPECT_FALSE(lab->crcbPlane()->isVisible());
    EXPECT_TRUE(lab->histograms()->isVisible());
}

} // namespace
