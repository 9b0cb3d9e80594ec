// The open dialog's filter list comes from the format table, in the
// platform's texts and order.
#include "app/OpenPictureDialog.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenPictureDialog, FilterListIsAllThenOneEntryPerFormat) {
    EXPECT_EQ(TOpenPictureDialog::filters(),
              QStringList({"All (*.bmp;*.ico;*.emf;*.wmf)", "Bitmaps (*.bmp)", "Icons (*.ico)",
                           "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)"}));
}

} // namespace
