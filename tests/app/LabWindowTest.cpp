// The lab window: its rules, sliders giving the literal result in Image2, the
// radius range reaching Button5Click, why a pixel was taken, the scores
// against a mask, presets, and the live preview of camera frames.
#include "app/LabWindow.h"
#include "app/FileDrop.h"
#include "app/HeadFollower.h"
#include "app/HistogramView.h"
#include "app/ImageContextMenu.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "capture/CaptureFixture.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using testpictures::randomPicture;

// Searches the window's children at all depths for a button with exactly this caption, given in
// UTF-8. Returns null when none matches, so a changed caption shows up here.
QPushButton* buttonOf(QWidget* window, const char* text) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8(text)) return button;
    return nullptr;
}

// Opens the lab over a random 61 × 47 source, so previews have pixels to work on from the start.
// The lab pointer is borrowed from the form's context menu and must not be deleted here.
class Lab : public testing::Test {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        *form->sourceBitmap = randomPicture(61, 47, 5);
        form->imageContextMenu()->openLab();
        lab = form->imageContextMenu()->lab();
        ASSERT_TRUE(lab->isVisible());
    }

    // The literal form of the rule with these bounds.
    TBitmap literal(std::string_view command, const std::vector<double>& bounds) const {
        // Runs the rule's literal form directly on the present source, without the lab. This is
        // the reference the previews are compared with, so it has to be called after the source
        // was last changed.
        TBitmap work;
        imaging::pixelRule(command).literal(*form->sourceBitmap, work, bounds);
        return work;
    }

    std::vector<double> labBounds(std::string_view command) const {
        // Reads the bounds from the preset rather than from the spin boxes, so a control that
        // moves without updating the stored values is caught. They are copied into a vector, the
        // type literal() takes.
        const auto values = presets::boundsOf(lab->preset(), imaging::pixelRule(command));
        return {values.begin(), values.end()};
    }

    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form;
    LabWindow* lab = nullptr;
};

TEST_F(Lab, OffersEveryRuleOfTheTableAndHeadDetection) {
    auto* choice = lab->findChild<QComboBox*>(QStringLiteral("ruleChoice"));
    ASSERT_NE(choice, nullptr);
    QStringList offered, expected;
    for (int i = 0; i < choice->count(); ++i)
        offered << choice->itemData(i).toString();
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        expected << QString::fromLatin1(rule.command.data(), qsizetype(rule.command.size()));
    // The lists are compared in order: the rules as the table has them, then head detection as the
    // last entry. A rule added to the table must therefore appear in the lab as well.
    expected << QStringLiteral("head");
    EXPECT_EQ(offered, expected);
    // Every bound of every rule has its slider and spin box with the bound's range.
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        // spinBox(i) and slider(i) count within the selected rule, so the rule has to be selected
        // before its controls are asked for.
        lab->selectRule(rule.command);
        for (std::size_t i = 0; i < rule.bounds.size(); ++i) {
            EXPECT_EQ(lab->spinBox(int(i))->minimum(), rule.bounds[i].lowest);
            EXPECT_EQ(lab->spinBox(int(i))->maximum(), rule.bounds[i].highest);
            EXPECT_EQ(lab->spinBox(int(i))->decimals(), rule.bounds[i].decimals);
            EXPECT_EQ(lab->spinBox(int(i))->value(), rule.bounds[i].defaultValue);
        }
    }
}

TEST_F(Lab, MovingASliderShowsTheLiteralResultWithThoseBounds) {
    struct Case {
        const char* rule;
        int bound;
        double value; // set through the slider at this value's position
    };
    // The cases run on one lab and their bounds add up. The hue-max of 2.5 from the first is still
    // set when hue-min goes to 6.0, and that is what makes the second range pass through 0.
    const Case cases[] = {
        {"hsv", 1, 2.5},  // hue-max
        {"hsv", 0, 6.0},  // hue-min above hue-max: the range passes through 0
        {"hsv", 2, 0.1},  // saturation-min
        {"crcb", 0, 120}, // cr-min
        {"crcb", 3, 140}, // cb-max
        {"bw", 0, 97},    // level
        {"edge", 0, 30},  // step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.bound));
        lab->selectRule(c.rule);
        const imaging::RuleBound& bound = imaging::pixelRule(c.rule).bounds[std::size_t(c.bound)];
        // A slider holds whole numbers, so its position counts steps of the last decimal from the
        // lowest value: with a lowest of 0 and three decimals, 0.517 is at 517. Rounding is needed
        // because the product can fall just under the whole number, and a plain cast would then
        // lose a step.
        const int position =
            int(std::lround((c.value - bound.lowest) * std::pow(10.0, bound.decimals)));
        lab->slider(c.bound)->setValue(position);
        EXPECT_DOUBLE_EQ(lab->spinBox(c.bound)->value(), c.value);
        const std::vector<double> bounds = labBounds(c.rule);
        EXPECT_DOUBLE_EQ(bounds[std::size_t(c.bound)], c.value);
        const TBitmap expected = literal(c.rule, bounds);
        // No event loop runs between setValue() and this check, so the preview must be finished
        // when the slider's signal returns. A preview put off to a timer would fail here.
        EXPECT_EQ(*form->workBitmap, expected);
        ASSERT_NE(form->Image2->picture().bitmap(), nullptr);
        EXPECT_EQ(*form->Image2->picture().bitmap(), expected);
    }
}

TEST_F(Lab, SpinBoxesTakeExactValuesAndTheButtonsKeepTheDefaults) {
    lab->selectRule("hsv");
    lab->spinBox(3)->setValue(0.517); // saturation-max
    // Compared exactly and not within a tolerance: the typed value must be kept as it is, even
    // though the slider follows it to position 517.
    EXPECT_EQ(labBounds("hsv")[3], 0.517);
    EXPECT_EQ(lab->slider(3)->value(), 517);
    EXPECT_EQ(*form->workBitmap, literal("hsv", labBounds("hsv")));

    // The window's button runs the described rule, whatever the lab holds.
    form->Button2Click(form->Button2);
    EXPECT_EQ(*form->workBitmap, literal("hsv", imaging::pixelRule("hsv").defaults()));

    QTest::mouseClick(lab->findChild<QPushButton*>(QStringLiteral("defaultsButton")),
                      Qt::LeftButton);
    EXPECT_EQ(labBounds("hsv"), imaging::pixelRule("hsv").defaults());
    EXPECT_EQ(lab->spinBox(3)->value(), 0.63);
}

TEST_F(Lab, TheRadiusRangeReachesButton5Click) {
    lab->selectRule("head");
    // The smallest radius is set first, which takes the starting range 16 to 25 to 18 to 25 and
    // then to 18 to 22. Both boxes write into the edits, and those are what Button5Click reads.
    lab->minRadiusBox()->setValue(18);
    lab->maxRadiusBox()->setValue(22);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("18"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("22"));
    *form->sourceBitmap = testpictures::scaledTo(testpictures::photoAt(320, 240), 160, 120);
    form->Button5Click(form->Button5);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(form->minRadius, 18);
    EXPECT_EQ(form->maxRadius, 22);
    const int radius = form->Label3->text().toInt();
    EXPECT_GE(radius, 18);
    EXPECT_LE(radius, 22);

    // No more than 25 radii can be chosen: the largest stops at min + 24.
    lab->minRadiusBox()->setValue(10);
    lab->maxRadiusBox()->setValue(60);
    // 10 to 34 is 25 radii with both ends counted. The detection that follows must accept this
    // widest range without an error, so the lab's limit and the detection's limit have to agree.
    EXPECT_EQ(lab->maxRadiusBox()->value(), 34);
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("34"));
    form->Button5Click(form->Button5);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(form->maxRadius, 34);
}

TEST_F(Lab, TheScaleIsTheWindowsAndWidensTheRange) {
    lab->selectRule("head");
    struct Case {
        int index;
        int reduction;
        int widest; // the largest radius from 10
    };
    // The 25 radii are counted in the reduced picture, so the largest is 10 + 24 × reduction: 58
    // at 2, 106 at 4 and 34 at 1. With the automatic scale only kMaxRadius limits it. Full size
    // comes last, so a wide range must also come back down.
    for (const Case c :
         {Case{1, 2, 58}, Case{2, 4, 106}, Case{3, kAutoReduction, kMaxRadius}, Case{0, 1, 34}}) {
        SCOPED_TRACE(c.reduction);
        lab->scaleBox()->setCurrentIndex(c.index);
        EXPECT_EQ(form->model().headReduction(), c.reduction);
        EXPECT_EQ(lab->preset().headReduction, c.reduction);
        lab->minRadiusBox()->setValue(10);
        lab->maxRadiusBox()->setValue(kMaxRadius);
        EXPECT_EQ(lab->maxRadiusBox()->value(), c.widest);
        EXPECT_EQ(form->Edit2->text(), QString::number(c.widest));
    }

    // A preset brings its scale with it.
    presets::Preset preset = lab->preset();
    // The loop ended at a reduction of 1, so finding 4 in both the box and the model shows that
    // the preset was applied and that nothing was left over.
    preset.headReduction = 4;
    lab->applyPreset(preset);
    EXPECT_EQ(lab->scaleBox()->currentData().toInt(), 4);
    EXPECT_EQ(form->model().headReduction(), 4);
}

TEST_F(Lab, TheFollowSwitchIsTheWindowsAndShowsTheRates) {
    lab->selectRule("head");
    HeadFollower& follower = *form->headFollower();
    // The switch is tested in both directions: the box turns the follower on, then the follower's
    // action turns the box off. Each must update the other without the two setting each other in a
    // loop.
    lab->followBox()->setChecked(true);
    EXPECT_TRUE(follower.following());
    follower.followAction()->setChecked(false);
    EXPECT_FALSE(lab->followBox()->isChecked());

    *form->sourceBitmap = testpictures::scaledTo(testpictures::photoAt(320, 240), 160, 120);
    form->Edit1->setText(QStringLiteral("8"));
    form->Edit2->setText(QStringLiteral("20"));
    // Frames are handed to the follower by calling followFrame() directly, so no camera is needed.
    // The rates have something to measure only after such frames.
    for (int i = 0; i < 3; ++i)
        follower.followFrame();
    EXPECT_TRUE(lab->ratesText().contains(QString::fromUtf8("毫秒/格")));
    EXPECT_GT(follower.rates().detectionMs, 0);
    EXPECT_GT(follower.rates().shown, 0);

    // Recording asks for the file; cancelled, the switch stays off.
    lab->recordBox()->setChecked(true);
    EXPECT_FALSE(lab->recordBox()->isChecked());
    EXPECT_EQ(dialogs.offeredSaveNames, QStringList{"head.csv"});
}

TEST_F(Lab, ARangeTypedIntoTheEditsIsWhereTheLabStarts) {
    // The lab takes the range over from the edits when it is shown, so it is hidden while they are
    // changed. After the second showing it must not write its own range over the text it could not
    // read.
    lab->hide();
    form->Edit1->setText(QStringLiteral("12"));
    form->Edit2->setText(QStringLiteral("20"));
    lab->show();
    EXPECT_EQ(lab->minRadiusBox()->value(), 12);
    EXPECT_EQ(lab->maxRadiusBox()->value(), 20);
    // Text the lab cannot show stays as typed.
    lab->hide();
    form->Edit1->setText(QStringLiteral("x"));
    lab->show();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("x"));
}

TEST_F(Lab, HoveringExplainsTheVerdictAndTheDecidingBound) {
    TBitmap source(4, 1);
    // The low byte is red, so 0x7896C8 reads as C8, 96, 78. Its saturation is (200 - 120) / 200 =
    // 0.400, the figure expected below, and its hue is about 0.39 rad. The second pixel's hue is
    // about 2.09 rad, above the default hue-max of 1.388.
    source.setPixel(0, 0, 0x7896C8); // r 200, g 150, b 120: skin in HSV
    source.setPixel(1, 0, 0x78C878); // r 120, g 200, b 120: hue too large
    *form->sourceBitmap = source;
    lab->selectRule("hsv");
    lab->explainAt(0, 0, true);
    EXPECT_TRUE(lab->whyText().contains(QString::fromUtf8("接受"))) << lab->whyText().toStdString();
    EXPECT_TRUE(lab->whyText().contains(QStringLiteral("S 0.400")));
    EXPECT_FALSE(lab->whyText().contains(QStringLiteral("hue")));
    // The deciding bound is named as its slider is captioned, not by its key.
    lab->explainAt(1, 0, false);
    EXPECT_TRUE(lab->whyText().contains(QString::fromUtf8("由 H 最大（弧度） 決定")))
        << lab->whyText().toStdString();
    EXPECT_FALSE(lab->whyText().contains(QStringLiteral("hue-max")));

    // Through the pointer over Image2.
    lab->selectRule("bw");
    // Moves the real pointer over the result image, yet the text must give the source's colour at
    // that place: R 120 is the red of source pixel (1, 0).
    QTest::mouseMove(form->Image2, QPoint(1, 0));
    EXPECT_TRUE(lab->whyText().contains(QStringLiteral("(1, 0)"))) << lab->whyText().toStdString();
    EXPECT_TRUE(lab->whyText().contains(QStringLiteral("R 120")));
    // (9, 9) lies outside the 4 × 1 picture, so the text has to say so and no pixel may be read.
    lab->explainAt(9, 9, true);
    EXPECT_TRUE(lab->whyText().contains(QString::fromUtf8("不在")));
}

TEST_F(Lab, ScoresEqualTheCountsTakenHere) {
    const TBitmap& source = *form->sourceBitmap;
    // Has the source's size, as a mask must. The loop blackens each pixel whose lowest red bit is
    // set, which splits the picture independently of the rule, so all four kinds of outcome can
    // occur.
    TBitmap mask = randomPicture(source.width(), source.height(), 9);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.pixel(x, y) & 1) mask.setPixel(x, y, 0); // about half black
    lab->selectRule("crcb");
    lab->spinBox(0)->setValue(100); // widen the box so both kinds occur
    lab->spinBox(3)->setValue(200);
    lab->setTruth(mask);

    const imaging::PixelRule& rule = imaging::pixelRule("crcb");
    const std::vector<double> bounds = labBounds("crcb");
    for (const bool blackIsSkin : {false, true}) {
        SCOPED_TRACE(blackIsSkin);
        lab->blackIsSkinBox()->setChecked(blackIsSkin);
        std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                const ColourWord c = source.pixel(x, y);
                const bool taken = rule.literalColour(std::uint8_t(c), std::uint8_t(c >> 8),
                                                      std::uint8_t(c >> 16), bounds);
                // The inequality acts as an exclusive or: with the box off a pixel that is not
                // black is skin, and with it on a black one is. The same mask thus gives opposite
                // truths in the two rounds.
                const bool skin = (mask.pixel(x, y) != 0) != blackIsSkin;
                (taken ? (skin ? tp : fp) : (skin ? fn : tn)) += 1;
            }
        }
        // The product is positive only if all four counts are, so none of the ratios below divides
        // by zero and each colour has to appear. With 2867 pixels it stays under 3 × 10^11, far
        // within 64 bits.
        ASSERT_GT(tp * fp * fn * tn, 0);
        const imaging::Scores& s = lab->scores();
        EXPECT_EQ(s.tp, tp);
        EXPECT_EQ(s.fp, fp);
        EXPECT_EQ(s.fn, fn);
        EXPECT_EQ(s.tn, tn);
        EXPECT_DOUBLE_EQ(s.precision, double(tp) / double(tp + fp));
        EXPECT_DOUBLE_EQ(s.recall, double(tp) / double(tp + fn));
        EXPECT_DOUBLE_EQ(s.f1, 2.0 * tp / double(2 * tp + fp + fn));
        EXPECT_DOUBLE_EQ(s.iou, double(tp) / double(tp + fp + fn));
        EXPECT_TRUE(lab->metricsText().contains(QStringLiteral("TP %1").arg(tp)));

        // The agreement in colours: TP green, FP red, FN blue, TN white.
        lab->agreementBox()->setChecked(true);
        const TBitmap& shown = *form->Image2->picture().bitmap();
        std::int64_t green = 0, red = 0, blue = 0, white = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const ColourWord c = shown.pixel(x, y);
                // Each comparison adds 0 or 1. The words hold blue in the high byte and red in the
                // low one, so 0x0000E0 is red and 0xE00000 is blue.
                green += c == 0x00B000;
                red += c == 0x0000E0;
                blue += c == 0xE00000;
                white += c == 0xFFFFFF;
            }
        EXPECT_EQ(green, tp);
        EXPECT_EQ(red, fp);
        EXPECT_EQ(blue, fn);
        EXPECT_EQ(white, tn);
        EXPECT_EQ(*form->workBitmap, literal("crcb", bounds)); // the result itself stays
        // Switching the box off must bring the plain result back to Image2, and it also lets the
        // second round start from the same state as the first.
        lab->agreementBox()->setChecked(false);
        EXPECT_EQ(*form->Image2->picture().bitmap(), *form->workBitmap);
    }
}

TEST_F(Lab, AMaskOfAnotherSizeIsRefusedAndTheHeldOneStays) {
    const TBitmap& source = *form->sourceBitmap;
    lab->selectRule("hsv");
    lab->setTruth(TBitmap(source.width(), source.height())); // all black: no skin
    const imaging::Scores before = lab->scores();
    // With a mask that holds no skin, tp and fn are 0, so tn and fp together must cover all 61 ×
    // 47 = 2867 pixels.
    EXPECT_EQ(before.tn + before.fp, std::int64_t(source.width()) * source.height());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("small.png"));
    writeImage(TBitmap(3, 3), path);
    dialogs.answerOpenFile = [&](const QString&) { return path; };
    QPushButton* open = buttonOf(lab, "開啟遮罩…");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QString::fromUtf8("3 × 3")))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(lab->hasTruth());
    // Forces the scores to be computed again. Without this the old figures could simply still be
    // standing, and equality would not show that the first mask is the one in use.
    lab->preview();
    EXPECT_EQ(lab->scores().tn, before.tn);
    EXPECT_EQ(lab->scores().fp, before.fp);
}

TEST_F(Lab, PresetsRoundTripThroughTheirFiles) {
    lab->selectRule("crcb");
    lab->spinBox(1)->setValue(180);
    lab->selectRule("bw");
    lab->spinBox(0)->setValue(99);
    lab->selectRule("head");
    lab->minRadiusBox()->setValue(14);
    lab->maxRadiusBox()->setValue(30);
    // Kept as a copy, after changes to two rules and to the radii. Since head detection is
    // selected when saving, the file must hold the values of the rules that are not selected too.
    const presets::Preset tuned = lab->preset();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mine.json"));
    dialogs.answerSaveFile = [&](const QString&) { return path; };
    lab->savePreset();
    ASSERT_TRUE(QFile::exists(path));

    // Puts the defaults back between saving and loading. Otherwise the tuned values would still be
    // in place, and a load that did nothing would pass.
    lab->restoreDefaults();
    EXPECT_EQ(lab->preset().bounds, presets::defaultPreset().bounds);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("16"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("25"));

    dialogs.answerOpenFile = [&](const QString&) { return path; };
    lab->loadPreset();
    EXPECT_EQ(lab->preset().bounds, tuned.bounds);
    EXPECT_EQ(lab->preset().minRadius, 14);
    EXPECT_EQ(lab->preset().maxRadius, 30);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("14"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("30"));
    lab->selectRule("crcb");
    EXPECT_EQ(lab->spinBox(1)->value(), 180);
    EXPECT_EQ(lab->slider(1)->value(), 180);
    EXPECT_EQ(*form->workBitmap, literal("crcb", labBounds("crcb")));

    // A broken preset is refused with its message; the values stay.
    QFile broken(path);
    // Opening for writing empties the saved file, and the open dialog still answers with its path.
    // The new text is well-formed JSON, so it is the content that has to be refused, and no part
    // of it may reach the values.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"bw": {"red": 999}})");
    broken.close();
    QTest::mouseClick(buttonOf(lab, "載入設定…"), Qt::LeftButton);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("red")))
        << dialogs.errors[0].toStdString();
    EXPECT_EQ(lab->preset().bounds, tuned.bounds);
}

TEST_F(Lab, PlotsShowTheRulesChannelsAndBounds) {
    lab->selectRule("hsv");
    const auto& channels = lab->histograms()->channels();
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].name, QStringLiteral("H"));
    EXPECT_EQ(channels[0].bounds, (std::vector<double>{0.0, 1.388}));
    // The bins must add up to the number of pixels, so values at the very ends of the channel's
    // range have to be counted too, and each pixel just once.
    std::int64_t counted = 0;
    for (int n : channels[1].counts)
        counted += n;
    EXPECT_EQ(counted, std::int64_t(form->sourceBitmap->width()) * form->sourceBitmap->height());
    lab->spinBox(1)->setValue(2.0);
    // The channels are asked for again instead of being read through the earlier reference, which
    // need not survive the update that the spin box causes.
    EXPECT_EQ(lab->histograms()->channels()[0].bounds, (std::vector<double>{0.0, 2.0}));
}

TEST_F(Lab, SliderMovesLeaveARunningHeadDetectionAlone) {
    *form->sourceBitmap = testpictures::photoAt(320, 240);
    // A first detection with nothing else going on gives the reference. Its labels and work image
    // are copied, because the second run overwrites both.
    form->Button5Click(form->Button5);
    const QStringList alone = {form->Label1->text(), form->Label2->text(), form->Label3->text(),
                               form->Label7->text()};
    const TBitmap aloneWork = *form->workBitmap;

    *form->sourceBitmap = testpictures::photoAt(320, 240); // without the ring drawn into it
    lab->selectRule("hsv");
    // Slider moves at every pump of the detection, the edge map's and the
    // search's among them.
    int moves = 0;
    QTimer mover;
    // A timer with interval 0 fires each time the event loop is run, so it gets in whenever the
    // detection lets messages through. The check inside it skips ticks outside a detection, so
    // only moves made during one are counted.
    mover.setInterval(0);
    QObject::connect(&mover, &QTimer::timeout, lab, [&] {
        if (!form->headDetectionRunning()) return;
        // Alternates between 3.0 and 2.0 so that each tick is a real change; a spin box given the
        // value it already has sends no signal, and the lab would have nothing to react to.
        lab->spinBox(1)->setValue(moves % 2 ? 2.0 : 3.0);
        ++moves;
    });
    mover.start();
    form->Button5Click(form->Button5);
    mover.stop();
    // Makes sure that the sliders really moved during the detection. If no message had been let
    // through, the comparisons below would hold without testing anything.
    EXPECT_GE(moves, 2);
    EXPECT_EQ((QStringList{form->Label1->text(), form->Label2->text(), form->Label3->text(),
                           form->Label7->text()}),
              alone);
    EXPECT_EQ(*form->workBitmap, aloneWork);
}

TEST_F(Lab, ADroppedPictureRefreshesTheOpenLab) {
    lab->selectRule("bw");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dropped.png"));
    writeImage(randomPicture(30, 20, 4), path);
    // Opens the file as a drop does, without the drag events. The lab must preview the new source
    // before open() returns; the width of 30 shows that the result no longer comes from the 61 ×
    // 47 picture.
    form->fileDrop()->open(path);
    EXPECT_EQ(*form->workBitmap, literal("bw", labBounds("bw")));
    EXPECT_EQ(form->workBitmap->width(), 30);
}

// The camera: frames are previewed only while the lab is open.
using LabLive = CaptureFixture;

TEST_F(LabLive, EveryFrameIsPreviewedWhileTheLabIsOpenAndNoneOnceItCloses) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    // The lab is fetched before openLab() is called, so the window object has to exist by then and
    // opening must show that same object rather than make another.
    LabWindow* lab = form->imageContextMenu()->lab();
    form->imageContextMenu()->openLab();
    lab->selectRule("crcb");
    lab->spinBox(0)->setValue(120);

    const int start = log->framesDelivered;
    // Waits for two more frames after the bound was changed, so at least one whole frame was
    // handled with it. No events run between the end of the wait and the comparison, so source and
    // result belong to the same frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->framesDelivered >= start + 2; }, 3000));
    ASSERT_TRUE(errors.isEmpty());
    TBitmap expected;
    imaging::pixelRule("crcb").literal(
        *form->sourceBitmap, expected,
        presets::boundsOf(lab->preset(), imaging::pixelRule("crcb")));
    EXPECT_EQ(*form->workBitmap, expected);
    EXPECT_EQ(*form->Image2->picture().bitmap(), expected);

    lab->hide();
    *form->workBitmap = TBitmap();
    // The work image was emptied after the lab was hidden, so a single further preview would fill
    // it again. Two more frames must arrive first, or an empty image would prove nothing.
    const int closed = log->framesDelivered;
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->framesDelivered >= closed + 2; }, 3000));
    EXPECT_TRUE(form->workBitmap->empty()); // the tick as it always was
    form->Btn_STOPClick(form->Btn_STOP);
}

} // namespace
