#include "app/TImage.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::showBitmap(const TBitmap& bitmap)
{
    m_picture.assign(bitmap);
    update();
}

void TImage::setPicture(TPicture picture)
{
    m_picture = std::move(picture);
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (const TGraphic* graphic = m_picture.graphic()) {
        QPainter painter(this);
        graphic->draw(painter); // the widget clips to its own rectangle
    }
}
