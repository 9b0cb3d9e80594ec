// The lab fits a box rule or a learned one to the mask it holds and to a
// folder of pictures with their masks, as quorvane-cli fit does, keeps a
// learned model through a saved preset, draws the rule's curve with the point
// of its sliders, and judges the head page's rings against faces marked in a
// truth file.
#include "app/ImageContextMenu.h"
#include "app/LabFitting.h"
#include "app/LabHeadPage.h"
#include "app/LabLandscape.h"
#include "app/LabWindow.h"
#include "app/Unit1.h"
#include "imaging/PixelRules.h"
#include "imaging/SkinHistogram.h"
#include "jobs/Fitting.h"
#include "pictures/ImageFiles.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/FacePictures.h"
#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <set>

namespace {

using imaging::PixelRule;

struct BoxCase {
    const char* rule;
    std::vector<double> box;
};

const BoxCase kBoxes[] = {
    {"hsv", {0.157, 0.942, 0.1, 0.8, 0.2, 0.9}},
    {"hsv", {5.655, 0.785, 0.25, 0.5, 0.5, 1.0}}, // hue through 0
    {"crcb", {90, 200, 40, 160}},
    {"crcb", {120, 150, 100, 140}},
};

class LabFit : public testing::Test {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        *form->sourceBitmap = testpictures::randomPicture(96, 80, 31);
        form->imageContextMenu()->openLab();
        lab = form->imageContextMenu()->lab();
        ASSERT_TRUE(lab->isVisible());
    }

    std::vector<double> sliderValues(const PixelRule& rule) const {
        const auto values = presets::boundsOf(lab->preset(), rule);
        return {values.begin(), values.end()};
    }

    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form;
    LabWindow* lab = nullptr;
};

// "fit to this mask": the sliders take a box that makes the held mask
// exactly, the result line says the objective and the score reached, and
// the curve's point sits at a perfect classifier.
TEST_F(LabFit, TheFittedSlidersReproduceABoxMadeMask) {
    for (const BoxCase& c : kBoxes) {
        SCOPED_TRACE(std::string(c.rule) + " box starting " + std::to_string(c.box[0]));
        const PixelRule& rule = imaging::pixelRule(c.rule);
        lab->selectRule(c.rule);
        ASSERT_TRUE(lab->fitting()->isVisible());
        const TBitmap mask = testrules::literalMask(rule, *form->sourceBitmap, c.box);
        lab->setTruth(mask);
        lab->fitting()->maskButton()->click();
        lab->fitting()->waitForFit();
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
        const std::vector<double> fitted = sliderValues(rule);
        EXPECT_EQ(testrules::literalMask(rule, *form->sourceBitmap, fitted), mask);
        EXPECT_EQ(lab->scores().fp, 0);
        EXPECT_EQ(lab->scores().fn, 0);
        EXPECT_TRUE(lab->fitting()->resultText().contains(QStringLiteral("1.0000")))
            << lab->fitting()->resultText().toStdString();
        ASSERT_TRUE(lab->fitting()->curve()->point());
        EXPECT_EQ(lab->fitting()->curve()->point()->fp, 0);
        EXPECT_EQ(lab->fitting()->curve()->point()->fn, 0);
        EXPECT_FALSE(lab->fitting()->curve()->curve().empty());
    }
    // Without a mask there is nothing to fit to: an error, the sliders stay.
    lab->selectRule("crcb");
    form->model().announceSourceReplaced();
    const std::vector<double> before = sliderValues(imaging::pixelRule("crcb"));
    lab->fitting()->maskButton()->click();
    lab->fitting()->waitForFit();
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(sliderValues(imaging::pixelRule("crcb")), before);
    // A mask without skin: the search says why, the sliders stay.
    lab->setTruth(TBitmap(form->sourceBitmap->width(), form->sourceBitmap->height()));
    lab->fitting()->maskButton()->click();
    lab->fitting()->waitForFit();
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(sliderValues(imaging::pixelRule("crcb")), before);
    // The head detection and rules without a box have no fitting.
    lab->selectRule("bw");
    EXPECT_FALSE(lab->fitting()->isVisible());
}

// The point on the curve is the sliders' counts, summed from the counts
// gathered once: a slider moved moves it to what running the rule scores.
TEST_F(LabFit, TheCurvesPointFollowsASlider) {
    const PixelRule& rule = imaging::pixelRule("crcb");
    lab->selectRule("crcb");
    lab->setTruth(testrules::literalMask(rule, *form->sourceBitmap, {120, 150, 100, 140}));
    const LabCurve& curve = *lab->fitting()->curve();
    ASSERT_TRUE(curve.point());
    const std::size_t points = curve.curve().size();
    EXPECT_GT(points, 2u);
    for (const int position : {100, 130, 160, 200}) {
        SCOPED_TRACE(position);
        lab->slider(1)->setValue(position); // cr-max
        ASSERT_TRUE(curve.point());
        EXPECT_EQ(curve.point()->tp, lab->scores().tp);
        EXPECT_EQ(curve.point()->fp, lab->scores().fp);
        EXPECT_EQ(curve.point()->fn, lab->scores().fn);
        EXPECT_EQ(curve.point()->tn, lab->scores().tn);
    }
    // The curve itself was drawn once: moving the slider does not redraw it.
    EXPECT_EQ(curve.curve().size(), points);
    // Another picture takes the mask and the curve away.
    form->model().announceSourceReplaced();
    EXPECT_FALSE(curve.point());
}

// "fit to a folder…": pictures in a folder, masks in another under the same
// names (as batch --truth finds them), fitted off the GUI thread into the
// sliders; a picture without a mask is said by name.
TEST_F(LabFit, AFolderFitPoolsThePicturesAndMasks) {
    const QTemporaryDir dir;
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const QString masks = dir.filePath(QStringLiteral("masks"));
    ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(masks + QStringLiteral("/sub")));
    const PixelRule& rule = imaging::pixelRule("crcb");
    const std::vector<double> box{110, 160, 90, 140};
    for (int i = 0; i < 3; ++i) {
        const TBitmap picture = testpictures::randomPicture(40 + i, 30, 100 + std::uint32_t(i));
        const QString name = (i == 2 ? QStringLiteral("sub/p%1") : QStringLiteral("p%1")).arg(i);
        ASSERT_TRUE(imageView(picture).save(pictures + '/' + name + QStringLiteral(".png")));
        ASSERT_TRUE(imageView(testrules::literalMask(rule, picture, box))
                        .save(masks + '/' + name + ".png"));
    }
    lab->selectRule("crcb");
    dialogs.answerOpenFolder = [&](const QString& caption) {
        return caption == LabWindow::tr("The folder of pictures") ? pictures : masks;
    };
    lab->fitting()->folderButton()->click();
    EXPECT_TRUE(lab->fitting()->fitRunning() || !lab->fitting()->resultText().isEmpty());
    lab->fitting()->waitForFit();
    const std::vector<double> fitted = sliderValues(rule);
    for (int i = 0; i < 3; ++i) {
        const TBitmap picture = testpictures::randomPicture(40 + i, 30, 100 + std::uint32_t(i));
        EXPECT_EQ(testrules::literalMask(rule, picture, fitted),
                  testrules::literalMask(rule, picture, box))
            << i;
    }
    EXPECT_TRUE(lab->fitting()->resultText().contains(QStringLiteral("3")))
        << lab->fitting()->resultText().toStdString();

    ASSERT_TRUE(QFile::remove(masks + QStringLiteral("/sub/p2.png")));
    lab->fitToFolder(pictures, masks);
    lab->fitting()->waitForFit();
    EXPECT_TRUE(lab->fitting()->resultText().contains(QStringLiteral("p2")))
        << lab->fitting()->resultText().toStdString();
    EXPECT_EQ(sliderValues(rule), fitted);
}

// What quorvane-cli fit finds for the rule over these pairs.
FittedRule commandLineFit(const char* rule, const char* space, int levels,
                          const std::vector<std::pair<TBitmap, TBitmap>>& pairs) {
    FitRequest request;
    request.rule = &imaging::pixelRule(rule);
    request.space = imaging::parseHistogramSpace(space);
    request.levels = levels;
    return fitRule(request, pairs.size(), [&](std::size_t i, const UsePair& use) {
        use(pairs[i].first, pairs[i].second);
    });
}

QJsonObject jsonOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// "fit to this mask" on the learned rules: the lab's values are the command
// line's fit, model and all, in the colour space and levels chosen; a saved
// preset writes each model beside it under the names fit gives and names it;
// the preset opened again runs the same rule. A preset opened from one folder
// and saved into another takes its models along.
TEST_F(LabFit, TheLearnedRulesKeepTheirModelsThroughAPreset) {
    const TBitmap picture = *form->sourceBitmap;
    const TBitmap mask = testrules::literalMask(imaging::pixelRule("hsv"), picture, kBoxes[0].box);
    lab->setTruth(mask);
    struct Case {
        const char* rule;
        const char* space;
        int levels;
        const char* file; // the model file beside a.json
    };
    const Case cases[] = {{"histogram", "hsv", 40, "a.qvhist"},
                          {"skin", "rgb", 32, "a.skin.qvhist"}};
    std::map<std::string, FittedRule> fits;
    std::map<std::string, imaging::Scores> scores;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        lab->selectRule(c.rule);
        ASSERT_TRUE(lab->fitting()->isVisible());
        ASSERT_TRUE(lab->fitting()->spaceBox()->isVisible());
        QComboBox* space = lab->fitting()->spaceBox();
        space->setCurrentIndex(space->findData(QString::fromLatin1(c.space)));
        lab->fitting()->levelsBox()->setValue(c.levels);
        lab->fitting()->maskButton()->click();
        lab->fitting()->waitForFit();
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
        FittedRule cli = commandLineFit(c.rule, c.space, c.levels, {{picture, mask}});
        EXPECT_EQ(sliderValues(imaging::pixelRule(c.rule)), cli.values);
        EXPECT_EQ(cli.model.levels, c.levels);
        EXPECT_EQ(lab->scores().tp, cli.scores.tp);
        EXPECT_EQ(lab->scores().fp, cli.scores.fp);
        EXPECT_EQ(lab->scores().fn, cli.scores.fn);
        scores[c.rule] = lab->scores();
        fits[c.rule] = std::move(cli);
    }
    // A box rule's page has no model to choose.
    lab->selectRule("hsv");
    EXPECT_FALSE(lab->fitting()->spaceBox()->isVisible());

    const QTemporaryDir first, second;
    const QString a = first.filePath(QStringLiteral("a.json"));
    const QString b = second.filePath(QStringLiteral("b.json"));
    dialogs.answerSaveFile = [&](const QString&) { return a; };
    lab->savePreset();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
    const QJsonObject saved = jsonOf(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const QJsonObject section = saved.value(QString::fromLatin1(c.rule)).toObject();
        EXPECT_EQ(section.value(QStringLiteral("model")).toString(), QString::fromLatin1(c.file));
        EXPECT_EQ(section.value(QStringLiteral("space")).toString(), QString::fromLatin1(c.space));
        const std::vector<std::uint8_t> model = imaging::writeModelFile(fits[c.rule].model);
        EXPECT_EQ(bytesOf(first.filePath(QString::fromLatin1(c.file))),
                  QByteArray(reinterpret_cast<const char*>(model.data()), qsizetype(model.size())));
    }

    const auto reopen = [&](const QString& path) {
        lab->restoreDefaults();
        EXPECT_NE(sliderValues(imaging::pixelRule("skin")), fits["skin"].values);
        dialogs.answerOpenFile = [path](const QString&) { return path; };
        lab->loadPreset();
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.rule) + " from " + path.toStdString());
            EXPECT_EQ(sliderValues(imaging::pixelRule(c.rule)), fits[c.rule].values);
            lab->selectRule(c.rule);
            EXPECT_EQ(lab->scores().tp, scores[c.rule].tp);
            EXPECT_EQ(lab->scores().fp, scores[c.rule].fp);
        }
    };
    reopen(a);
    dialogs.answerSaveFile = [&](const QString&) { return b; };
    lab->savePreset();
    ASSERT_TRUE(QFile::remove(first.filePath(QStringLiteral("a.qvhist"))));
    ASSERT_TRUE(QFile::remove(first.filePath(QStringLiteral("a.skin.qvhist"))));
    EXPECT_EQ(
        jsonOf(b).value(QStringLiteral("histogram")).toObject().value(QStringLiteral("model")),
        QStringLiteral("b.qvhist"));
    reopen(b);

    // The defaults carry no model: a saved preset names none.
    lab->restoreDefaults();
    lab->savePreset();
    EXPECT_FALSE(
        jsonOf(b).value(QStringLiteral("histogram")).toObject().contains(QStringLiteral("model")));
}

// "fit to this mask" runs on the fitting's worker thread, showing its
// progress and Stop while it runs, and ends with the values of the command
// line's fit of that one pair, for every rule the lab fits.
TEST_F(LabFit, TheMaskFitRunsOffTheWindowAndEndsAsTheCommandLinesFit) {
    const TBitmap picture = *form->sourceBitmap;
    const TBitmap mask = testrules::literalMask(imaging::pixelRule("hsv"), picture, kBoxes[1].box);
    lab->setTruth(mask);
    for (const char* rule : {"hsv", "crcb", "histogram", "skin"}) {
        SCOPED_TRACE(rule);
        lab->selectRule(rule);
        const std::vector<double> before = sliderValues(imaging::pixelRule(rule));
        lab->fitting()->maskButton()->click();
        // The click returns with the fit running; its end comes through the
        // window's events.
        ASSERT_TRUE(lab->fitting()->fitRunning());
        EXPECT_FALSE(lab->fitting()->progressBar()->isHidden());
        EXPECT_FALSE(lab->fitting()->cancelButton()->isHidden());
        EXPECT_FALSE(lab->fitting()->maskButton()->isEnabled());
        EXPECT_EQ(sliderValues(imaging::pixelRule(rule)), before);
        lab->fitting()->waitForFit();
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
        EXPECT_TRUE(lab->fitting()->progressBar()->isHidden());
        EXPECT_TRUE(lab->fitting()->maskButton()->isEnabled());
        EXPECT_EQ(sliderValues(imaging::pixelRule(rule)),
                  commandLineFit(rule, "rgb", 32, {{picture, mask}}).values);
    }
}

// The histogram's curve is its threshold moved over its model: the point
// follows the threshold's slider to what running the rule scores, and the
// curve is drawn once for a model. The skin rule, whose verdict depends on a
// pixel's neighbours, and a histogram without a model have none.
TEST_F(LabFit, TheHistogramsPointFollowsItsThreshold) {
    lab->setTruth(
        testrules::literalMask(imaging::pixelRule("hsv"), *form->sourceBitmap, kBoxes[1].box));
    lab->selectRule("histogram");
    const LabCurve& curve = *lab->fitting()->curve();
    EXPECT_TRUE(curve.curve().empty());
    EXPECT_FALSE(curve.point());
    lab->fitting()->maskButton()->click();
    lab->fitting()->waitForFit();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
    ASSERT_TRUE(curve.point());
    const std::size_t points = curve.curve().size();
    EXPECT_GT(points, 2u);
    const int fitted = lab->slider(0)->value();
    std::set<std::int64_t> seen;
    for (const int step : {-4000, -1500, -300, 0, 300, 1500, 4000}) {
        SCOPED_TRACE(step);
        lab->slider(0)->setValue(fitted + step);
        ASSERT_TRUE(curve.point());
        EXPECT_EQ(curve.point()->tp, lab->scores().tp);
        EXPECT_EQ(curve.point()->fp, lab->scores().fp);
        EXPECT_EQ(curve.point()->fn, lab->scores().fn);
        EXPECT_EQ(curve.point()->tn, lab->scores().tn);
        seen.insert(curve.point()->tp + curve.point()->fp);
    }
    EXPECT_GT(seen.size(), 2u); // the point moved
    EXPECT_EQ(curve.curve().size(), points);
    lab->selectRule("skin");
    lab->fitting()->maskButton()->click();
    lab->fitting()->waitForFit();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
    EXPECT_TRUE(curve.curve().empty());
    EXPECT_FALSE(curve.point());
}

// "fit to a folder…" on the histogram: the folder's pairs pooled, as the
// command line fits them.
TEST_F(LabFit, AFolderFitLearnsTheHistogramOfAllThePictures) {
    const QTemporaryDir dir;
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const QString masks = dir.filePath(QStringLiteral("masks"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(masks));
    std::vector<std::pair<TBitmap, TBitmap>> pairs;
    for (int i = 0; i < 3; ++i) {
        const TBitmap picture = testpictures::randomPicture(40 + i, 30, 200 + std::uint32_t(i));
        const TBitmap mask =
            testrules::literalMask(imaging::pixelRule("crcb"), picture, kBoxes[2].box);
        const QString name = QStringLiteral("/p%1.png").arg(i);
        ASSERT_TRUE(imageView(picture).save(pictures + name));
        ASSERT_TRUE(imageView(mask).save(masks + name));
        pairs.emplace_back(picture, mask);
    }
    lab->selectRule("histogram");
    lab->fitToFolder(pictures, masks);
    lab->fitting()->waitForFit();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();
    const FittedRule cli = commandLineFit("histogram", "rgb", 32, pairs);
    EXPECT_EQ(sliderValues(imaging::pixelRule("histogram")), cli.values);
    EXPECT_EQ(cli.pictures, 3);
    EXPECT_TRUE(lab->fitting()->resultText().contains(QStringLiteral("3")))
        << lab->fitting()->resultText().toStdString();
}

// Pixels of the grabbed view near a colour.
int pixelsNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                30)
                ++n;
        }
    return n;
}

// A made face with faces marked: the ring on a marked face is a hit (green),
// a ring on no marked face a false head (red), a marked face no ring took is
// drawn as a box (blue); the count line says them.
TEST_F(LabFit, TheHeadPageColoursHitsMissesAndFalseHeads) {
    *form->sourceBitmap =
        facepictures::facePicture(320, 240, 150, 110, 34, facepictures::kSkin, facepictures::kBlue);
    const QTemporaryDir dir;
    const QString truth = dir.filePath(QStringLiteral("truth.json"));
    {
        QFile file(truth);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"([
{"file": "office/hit.png", "faces": [{"x": 116, "y": 70, "w": 68, "h": 80}]},
{"file": "office/miss.png", "faces": [{"x": 20, "y": 20, "w": 40, "h": 48}]}
])");
    }
    form->model().setHeadScore("face");
    lab->selectRule("head");
    LabHeadPage* page = lab->headPage();
    LabLandscape* view = page->landscape();
    dialogs.answerOpenFile = [&](const QString&) { return truth; };
    form->model().announceSourceReplaced(QStringLiteral("/data/office/hit.png"));
    ASSERT_TRUE(view->finding().found);
    const QImage plain = view->grab().toImage();
    page->marksButton()->click();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(' ').toStdString();

    struct Case {
        const char* path;
        int hits, misses, falseHeads;
    };
    for (const Case c :
         {Case{"/data/office/hit.png", 1, 0, 0}, Case{"/elsewhere/miss.png", 0, 1, 1}}) {
        SCOPED_TRACE(c.path);
        form->model().announceSourceReplaced(QString::fromLatin1(c.path));
        const std::optional<imaging::HeadMatch> match = view->markedMatch();
        ASSERT_TRUE(match);
        EXPECT_EQ(match->hits, c.hits);
        EXPECT_EQ(match->misses, c.misses);
        EXPECT_EQ(match->falseHeads, c.falseHeads);
        const QString line = page->marksText();
        EXPECT_TRUE(line.contains(QStringLiteral("truth.json"))) << line.toStdString();
        const QImage drawn = view->grab().toImage();
        const auto more = [&](const QColor& colour) {
            return pixelsNear(drawn, colour) - pixelsNear(plain, colour);
        };
        EXPECT_EQ(more(LabLandscape::hitColour()) > 20, c.hits > 0);
        EXPECT_EQ(more(LabLandscape::missedColour()) > 20, c.misses > 0);
        // The plain view draws the best ring red already: a false head keeps
        // it, a hit takes it away.
        EXPECT_EQ(more(LabLandscape::falseHeadColour()) >= 0, c.falseHeads > 0);
    }
    // A picture the file does not name: no colours, the line says so.
    form->model().announceSourceReplaced(QStringLiteral("/data/other.png"));
    EXPECT_FALSE(view->markedMatch());
    EXPECT_TRUE(page->marksText().contains(QStringLiteral("other.png")));
}

} // namespace
