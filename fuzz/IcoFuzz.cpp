// Any bytes through the icon reader, and the icon drawn: it may refuse them
// with "Icon image is not valid", but must never crash, hang or allocate
// without bound.
#include "base/Exceptions.h"
#include "pictures/TIcon.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto icon = readIcon({data, size});
        QImage canvas(64, 64, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        icon->draw(painter);
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
