/*
 * Holds a bitmap as a drawable graphic and moves bitmaps into and out of a picture. A dynamic cast
 * tells whether the picture's graphic is a bitmap; when it is not, both copyFromPicture overloads
 * throw before they touch the target. The overload for a temporary leaves the held graphic empty.
 */
#include "pictures/TPicture.h"

#include "base/Exceptions.h"

#include <QPainter>

#include <utility>

BitmapGraphic::BitmapGraphic(TBitmap bitmap) : m_bitmap(std::move(bitmap)) {
    // The working image's rows are blue, green, red, which is the byte order
    // of QImage::Format_BGR888.
    if (!m_bitmap.empty())
        m_view = QImage(m_bitmap.bits(), m_bitmap.width(), m_bitmap.height(),
                        static_cast<qsizetype>(m_bitmap.stride()), QImage::Format_BGR888);
}

void BitmapGraphic::draw(QPainter& painter) const {
    if (!m_view.isNull()) painter.drawImage(0, 0, m_view);
}

TBitmap BitmapGraphic::takeBitmap() {
    // The view points into the bitmap's pixels, so it is dropped before they leave; draw then
    // finds a null view and paints nothing.
    m_view = QImage();
    return std::exchange(m_bitmap, TBitmap());
}

void TPicture::assign(TBitmap bitmap) {
    m_graphic = std::make_unique<BitmapGraphic>(std::move(bitmap));
}

const TBitmap* TPicture::bitmap() const {
    const auto* held = dynamic_cast<const BitmapGraphic*>(m_graphic.get());
    return held ? &held->bitmap() : nullptr;
}

void copyFromPicture(TBitmap& target, const TPicture& picture) {
    const TBitmap* source = picture.bitmap();
    if (!source)
        throw EConvertError(formatMessage(messages::kAssignError, {"TPicture", "TBitmap"}));
    target = *source;
}

void copyFromPicture(TBitmap& target, TPicture&& picture) {
    auto* held = dynamic_cast<BitmapGraphic*>(picture.m_graphic.get());
    if (!held) throw EConvertError(formatMessage(messages::kAssignError, {"TPicture", "TBitmap"}));
    target = held->takeBitmap();
}
