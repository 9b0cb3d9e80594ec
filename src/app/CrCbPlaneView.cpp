/*
 * Draws a square plot of how often each Cb/Cr pair occurs, Cb running right and Cr running up,
 * with an optional red box over it. setDensity() turns the counts into a grey image once, and
 * setBox() keeps only the bounds. Both then ask for a repaint, where paintEvent() scales image and
 * box to the widget's current size.
 */
#include "app/CrCbPlaneView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeft = 30;   // room for the Cr numbers
constexpr int kBottom = 30; // room for the Cb numbers and title
constexpr int kTop = 22;    // room for the Cr title above the highest number
constexpr int kRight = 16;  // room for half of the last Cb number

} // namespace

CrCbPlaneView::CrCbPlaneView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 120);
}

void CrCbPlaneView::setDensity(const std::vector<int>& counts) {
    m_density = QImage(kLevels, kLevels, QImage::Format_Grayscale8);
    const int peak = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    // A logarithmic scale: a point hit once still shows beside the thousands
    // of a flat background.
    const double scale = peak > 0 ? 1.0 / std::log1p(double(peak)) : 0.0;
    for (int cr = 0; cr < kLevels; ++cr) {
        // Image rows run downwards, so Cr is flipped to put its highest level in the top row.
        uchar* line = m_density.scanLine(kLevels - 1 - cr);
        for (int cb = 0; cb < kLevels; ++cb) {
            const std::size_t i = std::size_t(cr) * kLevels + std::size_t(cb);
            // Counts are laid out row by row in Cr; levels past the end of a short vector count as
            // 0.
            const int count = i < counts.size() ? counts[i] : 0;
            // Any hit gets at least a quarter of full darkness. With a peak of 999, a count of 1
            // gives 0.25 + 0.75 * 0.693 / 6.908, about 0.325, so grey 173; a count of 0 stays
            // white.
            const double shade = count > 0 ? 0.25 + 0.75 * std::log1p(double(count)) * scale : 0.0;
            line[cb] = uchar(255 - int(shade * 255));
        }
    }
    update();
}

void CrCbPlaneView::setBox(double crMin, double crMax, double cbMin, double cbMax) {
    m_box = {crMin, crMax, cbMin, cbMax};
    m_hasBox = true;
    update();
}

QSize CrCbPlaneView::sizeHint() const {
    return {kLeft + 256 + kRight, kTop + 256 + kBottom};
}

void CrCbPlaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // The floor of 16 keeps the plot's size positive when the widget is smaller than its margins.
    const int side = std::max(16, std::min(width() - kLeft - kRight, height() - kTop - kBottom));
    const QRect plot(kLeft, kTop, side, side);
    painter.fillRect(plot, Qt::white);
    if (!m_density.isNull()) painter.drawImage(plot, m_density);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    // Level 0 falls on the first pixel and kLevels - 1 on the last, hence side - 1 steps.
    const auto xOf = [&](double cb) { return plot.left() + cb / (kLevels - 1) * (side - 1); };
    const auto yOf = [&](double cr) { return plot.bottom() - cr / (kLevels - 1) * (side - 1); };
    if (m_hasBox) {
        painter.setPen(QPen(QColor(220, 0, 0), 2));
        const auto [crMin, crMax, cbMin, cbMax] = m_box;
        // Ordered here, so bounds given the wrong way round still make a proper rectangle; the
        // larger Cr is the top edge.
        painter.drawRect(QRectF(QPointF(xOf(std::min(cbMin, cbMax)), yOf(std::max(crMin, crMax))),
                                QPointF(xOf(std::max(cbMin, cbMax)), yOf(std::min(crMin, crMax)))));
    }

    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    for (int level : {0, 128, 255}) {
        const QString text = QString::number(level);
        painter.drawText(QPointF(xOf(level) - metrics.horizontalAdvance(text) / 2.0,
                                 plot.bottom() + metrics.ascent() + 2),
                         text);
        painter.drawText(QPointF(plot.left() - metrics.horizontalAdvance(text) - 3,
                                 yOf(level) + metrics.ascent() / 2.0),
                         text);
    }
    painter.drawText(
        QRect(plot.left(), plot.bottom() + metrics.height(), side, metrics.height() + 2),
        Qt::AlignHCenter, QStringLiteral("Cb"));
    painter.drawText(QRect(0, 0, kLeft + 20, kTop), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Cr"));
}
