// The head scores in the window: the lab's score choice and its numbers are
// the model's, Button5Click with a score of the table shows that score's
// answer as the command shows its own, or no head, the lab's landscape is the
// score's, and the live follower with that score equals the full search where
// it refreshes and says 未找到頭部 without a head.
#include "app/HeadFollower.h"
#include "app/ImageContextMenu.h"
#include "app/LabHeadScore.h"
#include "app/LabLandscape.h"
#include "app/LabWindow.h"
#include "app/TImage.h"
#include "app/TableTexts.h"
#include "app/Unit1.h"
#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/DarkScore.h"
#include "support/imaging/FacePictures.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A made frontal head on a blue ground (support/imaging/FacePictures.h): the
// face, the ring the face score answers with, lies at (cx, cy) with
// half-width r and half-height 1.2 r.
TBitmap facePicture(int cx, int cy, int r) {
    return facepictures::facePicture(320, 240, cx, cy, r, facepictures::kSkin, facepictures::kBlue);
}

// The blue ground alone.
TBitmap blueGround() {
    TBitmap ground(320, 240);
    facepictures::fill(ground, facepictures::kBlue);
    return ground;
}

void expectSame(const imaging::HeadAnswer& a, const imaging::HeadAnswer& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.score, b.score);
}

class LabHead : public testing::Test {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        *form->sourceBitmap = facePicture(150, 110, 34);
        form->imageContextMenu()->openLab();
        lab = form->imageContextMenu()->lab();
        lab->selectRule("head");
        page = lab->headPage();
        ASSERT_NE(page, nullptr);
    }

    WindowModel& model() { return form->model(); }
    QStringList labels() const {
        return {form->Label1->text(), form->Label2->text(), form->Label3->text(),
                form->Label7->text()};
    }
    // What the chosen score finds in `picture` with the window's options.
    imaging::HeadFinding searched(const TBitmap& picture, int top = 1) {
        imaging::HeadRequest request = model().headRequest(16, 25);
        request.top = top;
        return imaging::findHeads(request, picture);
    }

    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form;
    LabWindow* lab = nullptr;
    LabHeadPage* page = nullptr;
};

// A score added to the table the window is given is the lab's to choose, with
// its numbers, and the button's to run, as any row of the program's.
TEST(LabHeadAddedScore, IsOfferedChosenAndRunByTheButton) {
    auto form = createMainForm();
    form->show();
    form->model().setHeadScores(testscores::scoresWithDark());
    TBitmap blob(320, 240);
    facepictures::fill(blob, {230, 230, 230});
    facepictures::ellipse(blob, 200, 100, 30, 36, {20, 20, 20});
    *form->sourceBitmap = blob;
    form->imageContextMenu()->openLab();
    LabWindow* lab = form->imageContextMenu()->lab();
    lab->selectRule("head");
    LabHeadScore& choice = *lab->headPage()->scoreChoice();
    QComboBox* box = choice.scoreBox();
    ASSERT_EQ(box->count(), int(imaging::headScores().size()) + 1);
    box->setCurrentIndex(box->findData(QStringLiteral("dark")));
    EXPECT_EQ(form->model().headScore(), "dark");
    ASSERT_EQ(choice.numberCount(), 1);
    EXPECT_EQ(choice.spinBox(0)->value(), 500);

    form->Button5Click(form->Button5);
    imaging::HeadRequest request;
    request.row = &testscores::kDark;
    const imaging::HeadFinding expected = imaging::findHeads(request, blob);
    ASSERT_TRUE(expected.found);
    const imaging::HeadAnswer& head = expected.heads.front();
    EXPECT_NEAR(head.x + 3, 200, 4);
    EXPECT_EQ(form->Label1->text(), QString::number(head.x));
    EXPECT_EQ(form->Label2->text(), QString::number(head.y));
    EXPECT_EQ(form->Label3->text(), QString::number(head.radius));
    EXPECT_EQ(form->Label7->text(), QString::number(head.score));
}

TEST_F(LabHead, TheScoreChoiceAndItsNumbersAreTheModels) {
    LabHeadScore& choice = *page->scoreChoice();
    QComboBox* box = choice.scoreBox();
    ASSERT_EQ(box->count(), int(detectors::programHeadScores().size()));
    for (int i = 0; i < box->count(); ++i) {
        const imaging::HeadScoreRow& row = detectors::programHeadScores()[std::size_t(i)];
        EXPECT_EQ(box->itemData(i).toString(), fromView(row.name));
        EXPECT_EQ(box->itemData(i, Qt::ToolTipRole).toString(), fromView(row.meaning));
    }
    EXPECT_EQ(model().headScore(), "edge"); // the window starts with the command's own

    box->setCurrentIndex(box->findData(QStringLiteral("face")));
    EXPECT_EQ(model().headScore(), "face");
    const imaging::HeadScoreRow& face = imaging::headScore("face");
    ASSERT_EQ(choice.numberCount(), int(face.numbers.size()));
    for (int i = 0; i < choice.numberCount(); ++i) {
        const imaging::ScoreNumber& n = face.numbers[std::size_t(i)];
        EXPECT_EQ(choice.spinBox(i)->minimum(), n.lowest);
        EXPECT_EQ(choice.spinBox(i)->maximum(), n.highest);
        EXPECT_EQ(choice.spinBox(i)->decimals(), n.decimals);
        EXPECT_EQ(choice.spinBox(i)->value(), n.defaultValue);
    }

    // A slider and a spin box each set their number, exactly, in the preset.
    const int minHead = int(face.numberIndex("minHead"));
    choice.spinBox(minHead)->setValue(0.23);
    EXPECT_EQ(model().headNumbers()[std::size_t(minHead)], 0.23);
    EXPECT_EQ(model().preset().headNumbers[std::size_t(minHead)], 0.23);
    EXPECT_EQ(choice.slider(minHead)->value(), 21); // (0.23 − 0.02) in steps of 0.01
    choice.slider(0)->setValue(420);
    EXPECT_EQ(model().headMinScore(), 420);

    // A value the row refuses: its message, and the model's value back.
    choice.spinBox(minHead)->setValue(0.9); // above maxHead 0.75
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0].toStdString(),
              "minHead = 0.9 is above maxHead = 0.75 for the head score 'face'");
    EXPECT_EQ(model().headNumbers()[std::size_t(minHead)], 0.23);
    EXPECT_EQ(choice.spinBox(minHead)->value(), 0.23);

    // A preset brings its score and numbers; the defaults bring back edge.
    presets::Preset preset = presets::defaultPreset();
    preset.headScore = "face";
    preset.headNumbers = face.defaults();
    preset.headNumbers[0] = 500;
    lab->restoreDefaults();
    EXPECT_EQ(model().headScore(), "edge");
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("edge"));
    lab->applyPreset(preset);
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("face"));
    EXPECT_EQ(choice.spinBox(0)->value(), 500);
    EXPECT_EQ(lab->preset().headNumbers, preset.headNumbers);
    // One the table refuses changes nothing.
    preset.headScore = "nose";
    EXPECT_THROW(model().applyPreset(preset), imaging::EHeadScoreError);
    EXPECT_EQ(model().headScore(), "face");
}

TEST_F(LabHead, Button5ClickWithAScoreOfTheTableShowsItsAnswerOrNoHead) {
    model().setHeadScore("face");
    struct Case {
        const char* name;
        TBitmap picture;
        bool found;
    };
    const TBitmap ground = blueGround();
    for (const Case& c :
         {Case{"a face", facePicture(150, 110, 34), true}, Case{"no face", ground, false}}) {
        SCOPED_TRACE(c.name);
        const TBitmap& picture = c.picture;
        *form->sourceBitmap = picture;
        const imaging::HeadFinding expected = searched(picture);
        ASSERT_EQ(expected.found, c.found);

        form->Button5Click(form->Button5);
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(" / ").toStdString();
        TBitmap source = picture, work;
        imaging::runRule(imaging::pixelRule("edge"), source, work);
        if (c.found) {
            const imaging::HeadAnswer& head = expected.heads.front();
            // On the face, and drawn as the command draws its result.
            EXPECT_NEAR(head.x + 3, 150, 5);
            EXPECT_NEAR(head.y + 3, 110, 5);
            EXPECT_NEAR(head.radius, 34, 5);
            imaging::HeadDrawing().draw(head, source, &work);
            EXPECT_EQ(labels(),
                      (QStringList{QString::number(head.x), QString::number(head.y),
                                   QString::number(head.radius), QString::number(head.score)}));
            EXPECT_TRUE(page->findingText().startsWith(QString::fromUtf8("頭部 1：")));
        } else {
            EXPECT_EQ(labels(), (QStringList{"0", "0", "0", QString::number(expected.best.score)}));
            EXPECT_TRUE(page->findingText().startsWith(QString::fromUtf8("未找到頭部")))
                << page->findingText().toStdString();
        }
        EXPECT_EQ(*form->sourceBitmap, source);
        EXPECT_EQ(*form->workBitmap, work);
        EXPECT_EQ(*form->Image1->picture().bitmap(), source);
        EXPECT_EQ(*form->Image2->picture().bitmap(), work);
    }
}

TEST_F(LabHead, TheLandscapeAndTheHeadsShownAreTheScoresOwn) {
    model().setHeadScore("face");
    page->topBox()->setValue(3);
    const LabLandscape& view = *page->landscape();
    const imaging::HeadFinding expected = searched(*form->sourceBitmap, 3);
    ASSERT_TRUE(expected.found);
    ASSERT_EQ(view.finding().heads.size(), expected.heads.size());
    for (std::size_t k = 0; k < expected.heads.size(); ++k)
        expectSame(view.finding().heads[k], expected.heads[k]);
    EXPECT_EQ(page->findingText().count(QLatin1Char('\n')), int(expected.heads.size()) - 1);

    // The best answer's radius by default, and any radius asked for; at a
    // few centres the landscape holds the score of a picture prepared anew.
    const auto fresh =
        imaging::prepareHeadPicture(model().headScoreRow(), *form->sourceBitmap,
                                    model().headSettings(16, 25), model().headNumbers());
    for (const int radius : {0, 60}) {
        SCOPED_TRACE(radius);
        page->landscapeRadiusBox()->setValue(radius);
        const imaging::HeadLandscape& land = view.landscape();
        ASSERT_GT(land.width, 0);
        if (radius == 0) {
            EXPECT_EQ(land.radius, expected.best.radius);
        } else {
            EXPECT_NEAR(land.radius, 60, 0.1 * 60);
        }
        const imaging::HeadLevel& level = fresh->levels()[std::size_t(land.level)];
        const imaging::HeadLevel::Centres& c = level.centres[std::size_t(land.radiusIndex)];
        for (const auto& [i, j] : {std::pair{c.xMin, c.yMin}, std::pair{c.xMax, c.yMax},
                                   std::pair{(c.xMin + c.xMax) / 2, (c.yMin + c.yMax) / 2},
                                   std::pair{land.best.x, land.best.y}}) {
            const imaging::Placement at{land.level, land.radiusIndex, i, j};
            EXPECT_EQ(land.scores[std::size_t(j) * std::size_t(land.width) + std::size_t(i)],
                      imaging::answerAt(*fresh, at).score);
        }
        // Hovering the landscape's best centre explains it, part by part, in
        // the program's language with two decimals and each part's meaning.
        const imaging::HeadExplanation e = imaging::explainPlacement(*fresh, land.best);
        const int px = e.answer.x + 3, py = e.answer.y + 3;
        const QString text = view.explainAt(px, py);
        EXPECT_TRUE(text.contains(QString::fromUtf8("分數 %1").arg(e.answer.score)))
            << text.toStdString();
        const imaging::HeadScoreRow& row = model().headScoreRow();
        for (std::size_t k = 0; k < row.parts.size(); ++k)
            EXPECT_TRUE(text.contains(QStringLiteral("%1 = %2：%3")
                                          .arg(headScoreText(row.parts[k].name))
                                          .arg(e.parts[k], 0, 'f', 2)
                                          .arg(headScoreText(row.parts[k].meaning))))
                << row.parts[k].name << "\n"
                << text.toStdString();
    }
    // The pointer over the view shows the same words below it.
    LabLandscape* widget = page->landscape();
    const QPoint middle(widget->width() / 2, widget->height() / 2);
    int px = 0, py = 0;
    ASSERT_TRUE(widget->pictureAt(middle, px, py));
    QMouseEvent move(QEvent::MouseMove, QPointF(middle), widget->mapToGlobal(QPointF(middle)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    EXPECT_EQ(page->pointText(), view.explainAt(px, py));
}

// On a reduced search the centres searched lie two pixels apart; the pointer
// reads its own pixel all the same: a searched centre its own score and
// parts, the pixel between two of them the mean of theirs. The map, with its
// legend under it, and the page around the readout hold still meanwhile.
TEST_F(LabHead, TheHeatMapHoldsStillAndReadsThePointersOwnPixel) {
    model().setHeadScore("edge");
    page->scaleBox()->setCurrentIndex(page->scaleBox()->findData(2));
    LabLandscape* view = page->landscape();
    const imaging::HeadLandscape& land = view->landscape();
    ASSERT_GT(land.width, 0);
    const imaging::HeadLevel& level = view->prepared()->levels()[std::size_t(land.level)];
    ASSERT_EQ(level.reduction, 2);
    const imaging::HeadLevel::Centres& c = level.centres[std::size_t(land.radiusIndex)];
    const std::int32_t i = std::clamp(land.best.x, c.xMin, c.xMax - 1), j = land.best.y;
    const auto explained = [&](std::int32_t ci) {
        return imaging::explainPlacement(*view->prepared(), {land.level, land.radiusIndex, ci, j});
    };
    const imaging::HeadExplanation left = explained(i), right = explained(i + 1);
    const int px = level.toPicture(i) + 3, py = level.toPicture(j) + 3;
    ASSERT_EQ(level.toPicture(i + 1) + 3, px + 2);
    const auto score = [](const QString& text) {
        return text.section(QString::fromUtf8("分數 "), 1).section(QLatin1Char('\n'), 0, 0);
    };
    const auto firstPart = [](const QString& text) {
        return text.section(QLatin1Char('\n'), 1, 1)
            .section(QStringLiteral(" = "), 1)
            .section(QString::fromUtf8("："), 0, 0);
    };
    const QString atLeft = view->explainAt(px, py), between = view->explainAt(px + 1, py),
                  atRight = view->explainAt(px + 2, py);
    EXPECT_TRUE(score(atLeft).startsWith(QString::number(left.answer.score)))
        << atLeft.toStdString();
    EXPECT_TRUE(score(atRight).startsWith(QString::number(right.answer.score)))
        << atRight.toStdString();
    EXPECT_TRUE(score(between).startsWith(
        QString::number(std::lround((left.answer.score + right.answer.score) / 2.0))))
        << between.toStdString();
    EXPECT_EQ(firstPart(atLeft), QString::number(left.parts[0], 'f', 2));
    EXPECT_EQ(firstPart(between), QString::number((left.parts[0] + right.parts[0]) / 2, 'f', 2));
    EXPECT_TRUE(between.contains(QString::fromUtf8("中心 (%1, %2)").arg(px + 1 - 3).arg(py - 3)))
        << between.toStdString();
    EXPECT_TRUE(view->legendText().contains(QString::number(land.bestScore)))
        << view->legendText().toStdString();

    // The pointer over the best centre, the map's corners, a point where the
    // outline does not fit: nothing moves, the map lies above its legend.
    QApplication::processEvents();
    const QRectF picture = view->pictureRect();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_LT(picture.bottom(), view->height() - view->fontMetrics().lineSpacing());
    const auto geometry = [&] {
        return std::tuple{view->mapTo(lab, QPoint(0, 0)), view->size(), view->pictureRect(),
                          page->mapTo(lab, QPoint(0, 0)), page->size(), lab->size()};
    };
    const auto before = geometry();
    const double z = view->zoom();
    QStringList shown;
    for (const QPointF at : {QPointF(px + 0.5, py + 0.5), QPointF(1, 1), QPointF(319, 239),
                             QPointF(160, 120), QPointF(px + 1.5, py + 0.5)}) {
        const QPointF point = picture.topLeft() + at * z;
        QMouseEvent move(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QApplication::processEvents();
        EXPECT_EQ(geometry(), before) << at.x() << ", " << at.y();
        shown << page->pointText();
    }
    EXPECT_EQ(shown.front(), atLeft);
    EXPECT_EQ(shown.back(), between);
    EXPECT_NE(shown[1].count(QLatin1Char('\n')), shown[0].count(QLatin1Char('\n')));
}

// Frame n: the made face moving right and growing a little.
TBitmap movingFace(int n) {
    return facePicture(110 + 4 * n, 110 + n, 30 + n / 4);
}

// The network row in the lab: its heads are the search's, its landscape the
// network's confidence map painted cell by cell over the picture (not a dot
// at each centre), with its legend and its value under the pointer, its parts
// the landmarks and raw outputs.
TEST_F(LabHead, TheNetworksLandscapeIsItsConfidenceOverTheFacesItSaw) {
    *form->sourceBitmap = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    model().setHeadScore("network");
    const LabLandscape& view = *page->landscape();
    ASSERT_TRUE(view.finding().found);
    const imaging::HeadAnswer best = view.finding().heads[0];
    const imaging::HeadLandscape& land = view.landscape();
    ASSERT_GT(land.width, 0);
    EXPECT_EQ(land.bestScore, best.score);
    std::size_t painted = 0;
    for (const std::int32_t s : land.scores)
        painted += s > 0;
    // The face box, about (1.6 r)² pixels.
    EXPECT_GT(painted, std::size_t(best.radius) * std::size_t(best.radius));
    const imaging::HeadExplanation why =
        imaging::explainPlacement(*view.prepared(), best.placement);
    const imaging::HeadScoreRow& row = model().headScoreRow();
    ASSERT_EQ(why.parts.size(), row.parts.size());
    EXPECT_NEAR(why.parts[0] * 1000, best.score, 0.5); // confidence
    EXPECT_GT(why.parts.back(), 0.0);                  // objectness
    // The map: one value per 8 × 8 cell of the photo, named so.
    EXPECT_EQ(view.prepared()->landscapeCell(), 8);
    EXPECT_TRUE(view.legendText().contains(QStringLiteral("8 × 8")))
        << view.legendText().toStdString();
    const int x = best.x + 3, y = best.y + 3;
    const std::int32_t here =
        land.scores[std::size_t(y) * std::size_t(land.width) + std::size_t(x)];
    // The readout's last line before the parts (in the lab's language) holds
    // the map's value under the pointer and its cell.
    const QStringList lines = view.explainAt(x, y).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QString::number(here)) &&
                lines[1].contains(QStringLiteral("8 × 8")))
        << lines[1].toStdString();
}

TEST_F(LabHead, TheFollowerWithAScoreEqualsTheFullSearchWhereItRefreshes) {
    model().setHeadScore("face");
    HeadFollower& follower = *form->headFollower();
    const imaging::FollowSettings defaults;
    int fullSearches = 0;
    for (int n = 0; n <= defaults.refreshEvery; ++n) {
        SCOPED_TRACE(n);
        *form->sourceBitmap = movingFace(n);
        follower.followFrame();
        const imaging::FollowedFrame& frame = follower.lastFollowed();
        ASSERT_TRUE(frame.finding.found);
        // The first frame and every refreshEvery-th are searched in full.
        EXPECT_EQ(frame.fullSearch, n % defaults.refreshEvery == 0);
        if (frame.fullSearch) {
            ++fullSearches;
            const imaging::HeadFinding alone = searched(movingFace(n));
            ASSERT_TRUE(alone.found);
            expectSame(frame.finding.heads.front(), alone.heads.front());
        }
        // What is shown is the answer shown, ring and labels.
        const imaging::HeadAnswer& head = follower.lastHead();
        EXPECT_EQ(head.x, frame.shown.x);
        EXPECT_EQ(head.radius, frame.shown.radius);
        EXPECT_NEAR(head.x + 3, 110 + 4 * n, 6);
        EXPECT_EQ(form->Label1->text(), QString::number(head.x));
        EXPECT_EQ(form->Label3->text(), QString::number(head.radius));
        TBitmap marked = movingFace(n);
        imaging::HeadDrawing drawing;
        drawing.draw(head, marked);
        EXPECT_EQ(*form->Image1->picture().bitmap(), marked);
        EXPECT_EQ(model().headMarks().size(), drawing.ringPoints(head).size());
    }
    EXPECT_EQ(fullSearches, 2);

    // A frame without a face: no ring; the note over the live picture and
    // Image1, the labels at 0 with the best score searched.
    const TBitmap empty = blueGround();
    *form->sourceBitmap = empty;
    follower.followFrame();
    ASSERT_FALSE(follower.lastFollowed().finding.found);
    EXPECT_EQ(labels(), (QStringList{"0", "0", "0",
                                     QString::number(follower.lastFollowed().finding.best.score)}));
    const std::vector<QPoint>& note = model().headMarks();
    ASSERT_FALSE(note.empty());
    TBitmap noted = empty;
    for (const QPoint& p : note)
        noted.setPixel(p.x(), p.y(), clRed);
    EXPECT_EQ(*form->Image1->picture().bitmap(), noted);
    EXPECT_NE(noted, empty);
}

} // namespace
