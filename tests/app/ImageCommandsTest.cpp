// The four image commands through their buttons: each computes the work image
// from the source image, leaves the source as it was, and shows the result.
#include "app/TImage.h"
#include "app/Unit1.h"
#include "support/imaging/RuleForms.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <random>

namespace {

struct CommandCase {
    const char* button;
    const char* rule; // the rule of the table it runs
};

class ImageCommand : public testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void click() {
        QTest::mouseClick(form->findChild<QPushButton*>(GetParam().button), Qt::LeftButton);
    }

    std::unique_ptr<TForm1> form;
};

// Skin-like, grey and saturated colours, with edges, at random.
TBitmap randomPicture(int width, int height) {
    std::mt19937 random(7);
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<TColor>(random() & 0xFFFFFF));
    return image;
}

TEST_P(ImageCommand, ComputesTheWorkImageAndShowsIt) {
    const TBitmap source = randomPicture(37, 23);
    *form->sourceBitmap = source;
    *form->workBitmap = randomPicture(5, 5); // an earlier result, replaced whole
    click();

    TBitmap expected;
    testrules::runLiteral(GetParam().rule, source, expected);
    EXPECT_EQ(*form->workBitmap, expected);
    EXPECT_EQ(*form->sourceBitmap, source);
    ASSERT_NE(form->Image2->picture().bitmap(), nullptr);
    EXPECT_EQ(*form->Image2->picture().bitmap(), expected);
    EXPECT_EQ(form->Image1->picture().graphic(), nullptr);
}

TEST_P(ImageCommand, EmptySourceGivesAnEmptyResult) {
    *form->workBitmap = randomPicture(5, 5);
    click();
    EXPECT_EQ(form->workBitmap->width(), 0);
    EXPECT_EQ(form->workBitmap->height(), 0);
    ASSERT_NE(form->Image2->picture().bitmap(), nullptr);
    EXPECT_EQ(form->Image2->picture().width(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ImageCommand,
                         testing::Values(CommandCase{"Button2", "hsv"},
                                         CommandCase{"Button4", "crcb"},
                                         CommandCase{"Button7", "bw"},
                                         CommandCase{"Button6", "edge"}),
                         [](const auto& info) { return std::string(info.param.button); });

} // namespace
