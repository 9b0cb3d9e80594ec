#pragma once
// The lab's view of a whole picture: fitted to the view at first, zoomed by
// the wheel around the pointer, panned by dragging, shown at 1:1 or fitted
// again by its buttons (or a double click, which fits). What the lab draws
// over the picture (rings, marks, masks, heat maps) is drawn by `overlay` in
// the picture's own pixels, so it stays on the pixels it belongs to at any
// zoom. The pointer's picture pixel is told through `pointerAt`.

#include <QCoreApplication>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

class LabPictureView : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LabPictureView)

public:
    // The zoom stays within these factors of the picture's own size.
    static constexpr double kLeastZoom = 1.0 / 64;
    static constexpr double kMostZoom = 32.0;

    explicit LabPictureView(QWidget* parent);

    void setPicture(QImage picture);
    const QImage& picture() const { return m_picture; }

    // Fitted to the view (and kept fitted as the view resizes), or shown at
    // one screen pixel per picture pixel about the view's centre.
    void fit();
    void showActualSize();
    bool fitted() const { return m_fitted; }
    // Screen pixels per picture pixel.
    double zoom() const;
    // Zooms by `factor` keeping the picture point under `at` (view
    // coordinates) where it is.
    void zoomBy(double factor, QPointF at);
    // Moves the picture by `delta` screen pixels.
    void panBy(QPointF delta);

    // The picture pixel under a point of the view; false off the picture.
    bool pictureAt(QPointF point, int& x, int& y) const;
    // Where the picture lies in the view, in view coordinates.
    QRectF pictureRect() const;

    // Draws over the picture, the painter already in picture pixels.
    std::function<void(QPainter&)> overlay;
    // Called with the picture pixel under the pointer as it moves.
    std::function<void(int x, int y)> pointerAt;

    QSize sizeHint() const override { return {320, 240}; }
    QSize minimumSizeHint() const override { return {160, 120}; }

protected:
    // The part of the view the picture is fitted into and centred in: all of
    // it, unless a view keeps a strip of its own (a legend) that the picture
    // never moves into when fitted.
    virtual QRect viewArea() const { return rect(); }

    void paintEvent(class QPaintEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;
    void wheelEvent(class QWheelEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void mouseDoubleClickEvent(class QMouseEvent* event) override;

private:
    double fittedZoom() const;

    QImage m_picture;
    QSize m_lastSize; // of the last picture shown
    bool m_fitted = true;
    double m_zoom = 1.0; // when not fitted
    QPointF m_origin;    // the picture's top left in the view, when not fitted
    std::optional<QPointF> m_dragFrom;
};
