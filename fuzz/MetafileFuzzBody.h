#pragma once
// The body of the metafile fuzz targets: reads any bytes as a metafile and
// draws what loads into a small image. A refusal is an exception of the
// program's own classes; anything else (a crash, a hang, a sanitizer report)
// is a fault. The player tells the formats apart by content, so the EMF and
// WMF targets differ only in the seeds they start from.

#include "base/Exceptions.h"
#include "pictures/TMetafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// Fontconfig keeps what it allocates for the fonts the text records ask for
// until the process ends, and Qt never releases it; that is not ours to find.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Text drawing needs a GUI application (fonts); it lives for the run.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto picture = readMetafile(std::span<const std::uint8_t>(data, size));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Whatever its size, the whole picture lands in the image.
        painter.scale(64.0 / std::max(picture->width(), 1), 64.0 / std::max(picture->height(), 1));
        picture->draw(painter);
    } catch (const Exception&) {
    }
    return 0;
}
