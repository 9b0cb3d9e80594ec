#include "app/TImage.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::showBitmap(const TBitmap& bitmap) {
    m_picture.assign(bitmap);
    update();
}

void TImage::setPicture(TPicture picture) {
    m_picture = std::move(picture);
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    if (const TGraphic* graphic = m_picture.graphic()) {
        // Drawn in place at natural size, clipped to what is being repainted:
        // a metafile of any size is replayed onto the control itself, never
        // onto a canvas of its own size, and its drawing work is bounded by
        // the pixels it can reach.
        QPainter painter(this);
        painter.setClipRect(event->rect() & rect());
        graphic->draw(painter);
    }
}
