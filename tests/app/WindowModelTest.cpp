// The model behind the window: the radius edits and the model hold the same
// texts both ways, the labels show what the model is told, and a range a
// preset cannot keep leaves the preset's as it was.
#include "app/WindowModel.h"
#include "app/Unit1.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {

class Model : public testing::Test {
protected:
    void SetUp() override { form = createMainForm(); }

    std::unique_ptr<TForm1> form;
    WindowModel& model() { return form->model(); }
};

TEST_F(Model, TheRadiusEditsAndTheModelHoldTheSameTexts) {
    EXPECT_EQ(model().minRadiusText(), QStringLiteral("16"));
    EXPECT_EQ(model().maxRadiusText(), QStringLiteral("25"));

    // Typed (or set) into an edit: the model has it, exactly as typed.
    form->Edit1->setText(QStringLiteral("012"));
    EXPECT_EQ(model().minRadiusText(), QStringLiteral("012"));
    EXPECT_EQ(model().typedMinRadius(), 12);
    form->Edit2->setText(QStringLiteral("x"));
    EXPECT_EQ(model().maxRadiusText(), QStringLiteral("x"));
    EXPECT_THROW(model().typedMaxRadius(), EConvertError);

    // Given to the model: both edits show it, the one changed first not
    // overwritten by the other's old text.
    model().setRadiusRange(30, 40);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("30"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("40"));
    EXPECT_EQ(model().preset().minRadius, 30);
    EXPECT_EQ(model().preset().maxRadius, 40);
}

TEST_F(Model, ARangeAPresetCannotKeepLeavesThePresetsRange) {
    model().setRadiusRange(20, 30);
    struct Case {
        const char *smallest, *largest;
    };
    for (const Case c : {Case{"0", "10"}, Case{"30", "20"}, Case{"10", "40"}, Case{"", "20"},
                         Case{"10", "27307"}}) {
        SCOPED_TRACE(std::string(c.smallest) + " " + c.largest);
        model().setRadiusTexts(QString::fromUtf8(c.smallest), QString::fromUtf8(c.largest));
        EXPECT_EQ(form->Edit1->text(), QString::fromUtf8(c.smallest)); // shown as given
        EXPECT_EQ(form->Edit2->text(), QString::fromUtf8(c.largest));
        EXPECT_EQ(model().preset().minRadius, 20);
        EXPECT_EQ(model().preset().maxRadius, 30);
    }
    // At half size 49 radii fit.
    model().setHeadReduction(2);
    form->Edit1->setText(QStringLiteral("10"));
    form->Edit2->setText(QStringLiteral("58"));
    EXPECT_EQ(model().preset().minRadius, 10);
    EXPECT_EQ(model().preset().maxRadius, 58);
}

TEST_F(Model, TheLabelsShowWhatTheModelIsTold) {
    model().showHeadPosition(140, 97, 21);
    model().showHeadScore(613);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("140"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("97"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("21"));
    EXPECT_EQ(form->Label7->text(), QStringLiteral("613"));
    // Each label takes the width of its text.
    EXPECT_EQ(form->Label1->width(), form->Label1->fontMetrics().horizontalAdvance("140"));

    // The picture's size: its labels and the scroll ranges.
    model().showPictureSize(900, 700);
    EXPECT_EQ(form->Label8->text(), QStringLiteral("900"));
    EXPECT_EQ(form->Label9->text(), QStringLiteral("700"));
    EXPECT_EQ(form->client()->minimumSize(), QSize(900, 700));
}

} // namespace
