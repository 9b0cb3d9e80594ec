// The lab's preset with a head score: the score chosen and its numbers as
// they were set in the lab are written under "head", and a fresh window that
// loads the file shows and uses them again.
#include "app/ImageContextMenu.h"
#include "app/LabHeadPage.h"
#include "app/LabHeadScore.h"
#include "app/LabWindow.h"
#include "app/Unit1.h"
#include "imaging/HeadScores.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Window {
    std::unique_ptr<TForm1> form = createMainForm();
    LabWindow* lab = nullptr;

    explicit Window(const char* rule) {
        form->show();
        *form->sourceBitmap = testpictures::randomPicture(64, 48, 3);
        form->imageContextMenu()->openLab();
        lab = form->imageContextMenu()->lab();
        lab->selectRule(rule);
    }
    LabHeadScore& choice() const { return *lab->headPage()->scoreChoice(); }
};

TEST(LabPresetHead, AScoreAndItsNumbersComeBackInAFreshWindow) {
    DialogsSpy dialogs;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("face.json"));
    const imaging::HeadScoreRow& face = imaging::headScore("face");
    const int minScore = int(face.numberIndex(imaging::kMinScoreKey));
    const int alignment = int(face.numberIndex("alignment"));
    const int minHead = int(face.numberIndex("minHead"));
    std::vector<double> chosen;
    {
        // As a person does it: the score from its box, one number typed, one
        // slid, one typed with decimals.
        const Window first("head");
        QComboBox* box = first.choice().scoreBox();
        box->setCurrentIndex(box->findData(QStringLiteral("face")));
        first.choice().spinBox(minScore)->setValue(420);
        first.choice().slider(alignment)->setValue(73);
        first.choice().spinBox(minHead)->setValue(0.15);
        chosen = first.form->model().headNumbers();
        ASSERT_EQ(chosen[std::size_t(alignment)], 0.73);
        dialogs.answerSaveFile = [&](const QString&) { return path; };
        first.lab->savePreset();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject head = QJsonDocument::fromJson(file.readAll()).object()["head"].toObject();
    EXPECT_EQ(head["score"].toString(), QStringLiteral("face"));
    EXPECT_EQ(head["minScore"].toDouble(), 420);
    EXPECT_EQ(head["alignment"].toDouble(), 0.73);
    EXPECT_EQ(head["minHead"].toDouble(), 0.15);
    EXPECT_FALSE(head.contains("maxHead")); // left at its default

    // Loaded while another page is shown, and seen on the head page after.
    const Window fresh("hsv");
    EXPECT_EQ(fresh.form->model().headScore(), "edge");
    dialogs.answerOpenFile = [&](const QString&) { return path; };
    fresh.lab->loadPreset();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    fresh.lab->selectRule("head");
    EXPECT_EQ(fresh.form->model().headScore(), "face");
    EXPECT_EQ(fresh.form->model().headNumbers(), chosen);
    EXPECT_EQ(fresh.form->model().headMinScore(), 420);
    LabHeadScore& choice = fresh.choice();
    EXPECT_EQ(choice.scoreBox()->currentData().toString(), QStringLiteral("face"));
    ASSERT_EQ(choice.numberCount(), int(face.numbers.size()));
    for (int i = 0; i < choice.numberCount(); ++i) {
        SCOPED_TRACE(face.numbers[std::size_t(i)].key);
        EXPECT_EQ(choice.spinBox(i)->value(), chosen[std::size_t(i)]);
    }
    EXPECT_EQ(choice.slider(alignment)->value(), 73);
    EXPECT_EQ(choice.slider(minScore)->value(), 420);
}

} // namespace
