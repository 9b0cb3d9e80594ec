/*
 * Shows a picture at a zoom and place that are either worked out from the view's size (fitted) or
 * stored after the user zoomed, moved it or asked for actual size. pictureRect and zoom answer for
 * both states, and painting, hit testing and zooming go through them, so these agree on where a
 * pixel lies. Code that leaves the fitted state must read them before clearing m_fitted, because
 * afterwards they answer from m_origin and m_zoom.
 */
#include "app/LabPictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

LabPictureView::LabPictureView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and pointerAt would stay
    // silent on hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(tr("Wheel: zoom  Drag: move  Double-click: fit"));
}

void LabPictureView::setPicture(QImage picture) {
    // A frame of the same size keeps the user's zoom and place; another
    // picture starts fitted.
    // (An empty picture in between, while a search is redone, changes
    // nothing.)
    if (!picture.isNull() && picture.size() != m_lastSize) {
        m_fitted = true;
        m_lastSize = picture.size();
    }
    m_picture = std::move(picture);
    update();
}

double LabPictureView::fittedZoom() const {
    if (m_picture.isNull()) return 1.0;
    const QRect area = viewArea();
    // The tighter side decides: a picture of 640 by 480 in an area of 320 by 300 gives 0.5 and
    // 0.625, so 0.5.
    return std::min(double(area.width()) / m_picture.width(),
                    double(area.height()) / m_picture.height());
}

double LabPictureView::zoom() const {
    return m_fitted ? fittedZoom() : m_zoom;
}

QRectF LabPictureView::pictureRect() const {
    if (m_picture.isNull()) return {};
    const double z = zoom();
    const QSizeF size(m_picture.width() * z, m_picture.height() * z);
    if (m_fitted) {
        const QRectF area = viewArea();
        return {area.center() - QPointF(size.width() / 2, size.height() / 2), size};
    }
    return {m_origin, size};
}

void LabPictureView::fit() {
    m_fitted = true;
    update();
}

void LabPictureView::showActualSize() {
    if (m_picture.isNull()) return;
    const QRectF area = pictureRect();
    const QPointF centre = QRectF(viewArea()).center();
    // The picture point at the view's centre stays there.
    const QPointF at = (centre - area.topLeft()) / zoom();
    m_fitted = false;
    m_zoom = 1.0;
    m_origin = centre - at;
    update();
}

void LabPictureView::zoomBy(double factor, QPointF at) {
    if (m_picture.isNull()) return;
    const QRectF area = pictureRect();
    const double before = zoom();
    const double after = std::clamp(before * factor, kLeastZoom, kMostZoom);
    const QPointF point = (at - area.topLeft()) / before;
    m_fitted = false;
    m_zoom = after;
    // Puts the same picture point back under `at`: with the left edge at 100, `at` at 200 and zoom
    // 0.5 the point is 200, and at zoom 0.625 the edge moves to 75.
    m_origin = at - point * after;
    update();
}

void LabPictureView::panBy(QPointF delta) {
    if (m_picture.isNull()) return;
    if (m_fitted) {
        // Takes over the fitted place and zoom first; otherwise the picture would jump to the
        // values of an earlier zoom.
        m_origin = pictureRect().topLeft();
        m_zoom = fittedZoom();
        m_fitted = false;
    }
    m_origin += delta;
    update();
}

bool LabPictureView::pictureAt(QPointF point, int& x, int& y) const {
    const QRectF area = pictureRect();
    if (area.isEmpty() || !area.contains(point) || !QRectF(viewArea()).contains(point))
        return false;
    // The pixel under the pointer itself: no rounding to a coarser grid.
    const double z = zoom();
    // QRectF counts its right and bottom edges as inside, so a point exactly there would give the
    // width itself; the clamp makes it the last pixel.
    x = std::clamp(int(std::floor((point.x() - area.left()) / z)), 0, m_picture.width() - 1);
    y = std::clamp(int(std::floor((point.y() - area.top()) / z)), 0, m_picture.height() - 1);
    return true;
}

void LabPictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRectF area = pictureRect();
    if (area.isEmpty()) return;
    // Set before the shift and scale, so the clip is in view coordinates; it holds for the overlay
    // too.
    painter.setClipRect(viewArea());
    painter.translate(area.topLeft());
    painter.scale(zoom(), zoom());
    // Enlarged, each picture pixel stays a square of its own colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom() < 1.0);
    painter.drawImage(QPointF(0, 0), m_picture);
    if (overlay) overlay(painter);
}

void LabPictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void LabPictureView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120, making a factor of 1.25; two notches give 1.5625, and finer
    // devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) zoomBy(std::pow(1.25, steps), event->position());
    event->accept();
}

void LabPictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void LabPictureView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        panBy(event->position() - *m_dragFrom);
        m_dragFrom = event->position();
    }
    int x = 0, y = 0;
    if (pointerAt && pictureAt(event->position(), x, y)) pointerAt(x, y);
    QWidget::mouseMoveEvent(event);
}

void LabPictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void LabPictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    fit();
    // QWidget's handler passes a double click on to mousePressEvent, so holding the second press
    // can still drag.
    QWidget::mouseDoubleClickEvent(event);
}
