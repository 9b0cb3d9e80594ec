// The image control draws a metafile in place: at natural size onto the
// control, clipped, whatever size the picture claims.
#include "app/TImage.h"

#include "pictures/PictureFile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

const QString kData = QStringLiteral(QUORVANE_TEST_DATA "/metafile/");

TEST(TImage, DrawsAMetafileAtNaturalSizeClippedToTheControl) {
    const struct {
        const char* file;
        int side;
    } cases[] = {
        {"wmf/valid/pillow-drawing.wmf", 110},
        {"oversized/placeable-box-65534-units-at-157-per-inch.wmf", 40072},
        {"oversized/frame-2-pow-20-pixels-a-side.emf", 1 << 20},
    };
    for (const auto& c : cases) {
        TImage image;
        image.resize(321, 241);
        image.setPicture(loadPictureFile(kData + c.file));
        EXPECT_EQ(image.picture().width(), c.side) << c.file;
        EXPECT_EQ(image.picture().height(), c.side) << c.file;
        const QImage shown = image.grab().toImage();
        EXPECT_EQ(shown.size(), QSize(321, 241));
        if (c.side == 110) {
            EXPECT_EQ(shown.pixel(74, 74) & 0xFFFFFF, 0xFF0000u);
            // Beyond the picture the control shows what is behind it.
            EXPECT_NE(shown.pixel(200, 200) & 0xFFFFFF, 0xFF0000u);
        }
    }
}

} // namespace
