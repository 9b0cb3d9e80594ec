// A batch's folder walk takes a file of every extension of the format table,
// in any case, and nothing else.
#include "jobs/BatchInputs.h"
#include "pictures/PictureFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The expected names are made from the format table itself, so a format added there is tested
// without a change here. Empty files are enough, because only names are compared.
TEST(BatchInputs, AFolderWalkTakesEveryFormatOfTheTableAndNothingElse) {
    QTemporaryDir dir;
    QStringList pictures;
    for (const PictureFormat& format : fileFormats()) {
        const QString extension =
            QString::fromLatin1(format.extension.data(), qsizetype(format.extension.size()));
        pictures << "lower." + extension << "UPPER." + extension.toUpper();
    }
    // Near misses: an extension without its dot, and one that is not the last.
    const QStringList others = {"notes.txt", "photo.tif", "png", "archive.png.gz"};
    for (const QString& name : pictures + others) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList found;
    for (const BatchInput& input : expandInputs({dir.path()})) {
        EXPECT_TRUE(input.error.isEmpty()) << input.error.toStdString();
        found << input.relative;
    }
    // Both lists are sorted, so the order of the walk does not matter.
    std::sort(found.begin(), found.end());
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(found, pictures);
}

} // namespace
