/*
 * Draws one strip per channel from top to bottom, each with a frame, bars, bound lines and its end
 * values. setChannels stores the data and asks for a new layout and a repaint; paintEvent then
 * works everything out from m_channels again, so nothing derived is kept between paints.
 * kStripHeight ties sizeHint to the painting, as both count one such height per channel.
 */
#include "app/HistogramView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStripHeight = 62;
constexpr int kNameWidth = 34;
constexpr int kMargin = 4;
constexpr int kScaleHeight = 14; // room for the numbers under each strip

QString number(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, kStripHeight);
}

void HistogramView::setChannels(std::vector<Channel> channels) {
    m_channels = std::move(channels);
    // sizeHint depends on the number of channels, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize HistogramView::sizeHint() const {
    return {300, std::max<int>(1, int(m_channels.size())) * kStripHeight};
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QColor ink = palette().color(QPalette::Text);
    const QColor bars = palette().color(QPalette::Mid);
    const QColor boundColour(220, 0, 0);

    int top = 0;
    for (const Channel& channel : m_channels) {
        const QRect strip(kNameWidth, top + kMargin, width() - kNameWidth - kMargin,
                          kStripHeight - kMargin - kScaleHeight);
        painter.setPen(ink);
        painter.drawText(QRect(0, strip.top(), kNameWidth - kMargin, strip.height()),
                         Qt::AlignRight | Qt::AlignVCenter, channel.name);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(strip.adjusted(0, 0, -1, -1));

        // Bars scaled by the square root of the count: the few pixels of a
        // bright skin patch stay visible next to a large background.
        const int peak = channel.counts.empty()
                             ? 0
                             : *std::max_element(channel.counts.begin(), channel.counts.end());
        // Empty or all-zero counts draw no bars, which also keeps the two divisions below from
        // dividing by zero.
        if (peak > 0) {
            const double binWidth = double(strip.width()) / double(channel.counts.size());
            for (std::size_t i = 0; i < channel.counts.size(); ++i) {
                const double share = std::sqrt(double(channel.counts[i]) / peak);
                // With 42 pixels for the bars, a count of a hundredth of the peak gets sqrt(0.01)
                // * 42, so 4 pixels, where a linear scale would give none.
                const int h = int(share * (strip.height() - 2));
                const int x0 = strip.left() + int(i * binWidth);
                // The right edge is computed as the next bin's left edge, so rounding leaves no
                // gaps between bars.
                const int x1 = strip.left() + int((i + 1) * binWidth);
                painter.fillRect(QRect(x0, strip.bottom() - h, std::max(1, x1 - x0), h), bars);
            }
        }

        const double span = channel.highest - channel.lowest;
        painter.setPen(QPen(boundColour, 2));
        for (double bound : channel.bounds) {
            if (span <= 0) break;
            // A bound outside the channel's range is drawn at the nearer end of the strip.
            const double at = std::clamp((bound - channel.lowest) / span, 0.0, 1.0);
            const int x = strip.left() + int(at * (strip.width() - 1));
            painter.drawLine(x, strip.top(), x, strip.bottom());
        }

        painter.setPen(ink);
        const QRect scale(strip.left(), strip.bottom() + 1, strip.width(), kScaleHeight);
        painter.drawText(scale, Qt::AlignLeft | Qt::AlignTop, number(channel.lowest));
        painter.drawText(scale, Qt::AlignRight | Qt::AlignTop, number(channel.highest));
        top += kStripHeight;
    }
}
