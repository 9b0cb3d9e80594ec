// The literal forms' exactness does not rest on the processor: built again
// for this one (fused multiply-add and all) with the build's floating-point
// options, they give exactly what the normal build gives, on random pictures
// and photos, and the outline geometry gives the same points.
#include "NativeForms.h"

#include "imaging/PixelRules.h"
#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NativeBuild, LiteralCommandsEqualTheNormalBuild) {
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        const std::string command(rule.command);
        SCOPED_TRACE(command);
        std::vector<TBitmap> pictures;
        for (std::uint32_t seed = 1; seed <= 3; ++seed)
            pictures.push_back(testpictures::randomPicture(97, 61, seed));
        for (const std::string& path : testpictures::photoPaths())
            pictures.push_back(testpictures::loadBmp24(path));
        for (const TBitmap& source : pictures) {
            TBitmap normal, native;
            testrules::runLiteral(command, source, normal);
            nativeForms().literal(command.c_str(), source, native);
            EXPECT_TRUE(native == normal) << source.width() << " x " << source.height();
        }
    }
}

TEST(NativeBuild, OutlineGeometryEqualsTheNormalBuild) {
    for (int a = 1; a <= 60; ++a)
        for (int b = 1; b <= 60; ++b) {
            EllipticalOutline normal, native;
            makeEllipticalOutline(normal, a, b);
            nativeForms().makeEllipticalOutline(native, a, b);
            ASSERT_EQ(native.stepCount, normal.stepCount) << a << " x " << b;
            for (int k = 0; k < normal.stepCount; ++k) {
                ASSERT_EQ(native.steps[k].dx, normal.steps[k].dx)
                    << a << " x " << b << " step " << k;
                ASSERT_EQ(native.steps[k].dy, normal.steps[k].dy)
                    << a << " x " << b << " step " << k;
            }
            nativeForms().freeOutline(native);
        }
}

} // namespace
