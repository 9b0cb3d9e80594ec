/*
 * Checks that a TPicture keeps its own copy of a bitmap and gives it out again through
 * copyFromPicture, or fails without touching the target. redDot builds the same 3 by 2 image on
 * each call, so it serves both as the input and as the value expected afterwards.
 */
#include "pictures/TPicture.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// Any picture that is not a bitmap, as an icon or a metafile would be.
class OtherGraphic final : public TGraphic {
public:
    int width() const override { return 16; }
    int height() const override { return 16; }
    void draw(QPainter&) const override {}
};

TBitmap redDot() {
    TBitmap image(3, 2);
    image.setPixel(1, 1, clRed);
    return image;
}

TEST(TPicture, ShownImageIsAnIndependentCopy) {
    TBitmap image = redDot();
    TPicture picture;
    picture.assign(image);
    image.setPixel(1, 1, clWhite);

    ASSERT_NE(picture.bitmap(), nullptr);
    // Colours keep red in the lowest byte, so clRed reads back as 0x0000FF. White here would mean
    // that the picture shares its pixels with the source.
    EXPECT_EQ(picture.bitmap()->pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.height(), 2);
}

TEST(TPicture, CopyFromPictureTakesItsBitmap) {
    TPicture picture;
    picture.assign(redDot());
    TBitmap target;
    copyFromPicture(target, picture);
    EXPECT_EQ(target, redDot());
}

TEST(TPicture, CopyFromPictureWithoutBitmapFailsAndKeepsTheTarget) {
    TPicture empty;
    TPicture other;
    other.setGraphic(std::make_unique<OtherGraphic>());

    // The two ways to have no bitmap: no graphic set, and a graphic of another kind.
    for (const TPicture* picture : {&empty, &other}) {
        TBitmap target = redDot();
        try {
            copyFromPicture(target, *picture);
            FAIL() << "copied";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), "Cannot assign a TPicture to a TBitmap");
        }
        EXPECT_EQ(target, redDot());
    }
}

} // namespace
