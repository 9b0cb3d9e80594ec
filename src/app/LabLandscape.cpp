/*
 * Runs one head search on a picture and draws its result over that picture: heat map, best centre,
 * rings and marked faces. analyse fills the prepared picture, the finding, the landscape and the
 * heat image together, and clear empties them together; explaining and drawing only read them. The
 * base view does the zooming and calls back through overlay for drawing and pointerAt for
 * hovering. Three coordinate systems meet here: centres of a reduced level, the answers'
 * coordinates, and picture pixels, which lie kRingShift further right and down than the answers'.
 */
#include "app/LabLandscape.h"

#include "app/LabSliders.h"
#include "app/TableTexts.h"
#include "imaging/EllipticalOutline.h"
#include "pictures/ImageFiles.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

// The answers' coordinates are the edge map's: the ring in the picture lies
// this many pixels down and right of them.
constexpr int kRingShift = imaging::edges::kShift;

// Dark blue for 0, through red, to yellow for the landscape's best; partly
// covering the picture so what the outline lies on still shows.
QRgb heatColour(std::int32_t score, std::int32_t best) {
    const double t = best > 0 ? std::clamp(double(score) / best, 0.0, 1.0) : 0.0;
    // At score 75 of 100, t is 0.75 and the colour is red 255, green 127, blue 40; red is full
    // from the halfway point, where green starts.
    const int r = int(255 * std::min(1.0, 2 * t));
    const int g = int(255 * std::max(0.0, 2 * t - 1));
    const int b = int(160 * (1 - t));
    return qRgba(r, g, b, 120);
}

} // namespace

LabLandscape::LabLandscape(QWidget* parent) : LabPictureView(parent) {
    setObjectName(QStringLiteral("headLandscape"));
    overlay = [this](QPainter& painter) { drawFinding(painter); };
    pointerAt = [this](int x, int y) {
        m_pointer = QPoint(x, y);
        if (hovered) hovered(explainAt(x, y));
    };
}

LabLandscape::~LabLandscape() = default;

// The pointer's pixel and the marked faces stay, so a search that follows can explain and judge
// with them at once. The empty picture does not reset the zoom, because setPicture ignores the
// size of a null one.
void LabLandscape::clear() {
    m_row = nullptr;
    m_prepared.reset();
    m_finding = {};
    m_landscape = {};
    setPicture({});
    m_heat = {};
    update();
}

void LabLandscape::analyse(const TBitmap& picture, const imaging::HeadScoreRow& row,
                           const imaging::HeadSettings& settings, std::span<const double> numbers,
                           std::int32_t minScore, int top, std::int32_t radius) {
    // Cleared before the search can throw, so a failed one does not leave the previous picture on
    // show.
    clear();
    std::unique_ptr<imaging::HeadPicture> prepared =
        imaging::prepareHeadPicture(row, picture, settings, numbers);
    m_finding = imaging::findHeads(*prepared, minScore, top);
    const std::int32_t shown = radius > 0 ? radius : m_finding.best.radius;
    m_landscape = imaging::headLandscape(*prepared, shown);
    // The member is set only once the search and the landscape have succeeded; explainAt and
    // markedMatch take a null m_prepared as no result.
    m_prepared = std::move(prepared);
    // Only the address is kept, so the row must outlive its use here: explainAt reads the part
    // names from it later.
    m_row = &row;
    setPicture(imageView(picture).copy());
    if (m_landscape.width > 0) {
        m_heat = QImage(m_landscape.width, m_landscape.height, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the cells skipped below must stay transparent.
        m_heat.fill(Qt::transparent);
        for (std::int32_t j = 0; j < m_landscape.height; ++j)
            for (std::int32_t i = 0; i < m_landscape.width; ++i) {
                const std::int32_t s =
                    m_landscape
                        .scores[std::size_t(j) * std::size_t(m_landscape.width) + std::size_t(i)];
                // A negative score marks a centre where the ellipse does not fit; 0 is a real
                // score and gets dark blue.
                if (s >= 0) m_heat.setPixel(i, j, heatColour(s, m_landscape.bestScore));
            }
    }
    // A new picture or new numbers under a pointer that stays: its words follow.
    if (m_pointer && hovered) hovered(explainAt(m_pointer->x(), m_pointer->y()));
    update();
}

QString LabLandscape::explainAt(int x, int y) const {
    if (!m_prepared || m_landscape.width == 0) return {};
    const imaging::HeadLevel& level = m_prepared->levels()[std::size_t(m_landscape.level)];
    const std::int32_t ax = x - kRingShift, ay = y - kRingShift; // the answer's coordinates
    const imaging::HeadLevel::Centres& c = level.centres[std::size_t(m_landscape.radiusIndex)];
    // The outline fits where the nearest searched centre does.
    const std::int32_t i = level.fromPicture(ax);
    const std::int32_t j = level.fromPicture(ay);
    if (i < c.xMin || i > c.xMax || j < c.yMin || j > c.yMax)
        return tr("(%1, %2): the ellipse of radius %3 does not fit here")
            .arg(x)
            .arg(y)
            .arg(m_landscape.radius);
    // The pixel in level coordinates (toPicture is c · reduction plus a
    // constant), kept within the searched centres.
    const double f = level.reduction;
    // This undoes toPicture: with a reduction of 4 and toPicture(0) equal to 2, ax = 12 gives u =
    // 2.5, halfway between centres 2 and 3. The clamp matters at the rim, where the nearest centre
    // is a searched one but the pixel itself lies just outside it.
    const double u = std::clamp((ax - level.toPicture(0)) / f, double(c.xMin), double(c.xMax));
    const double v = std::clamp((ay - level.toPicture(0)) / f, double(c.yMin), double(c.yMax));
    const std::int32_t i0 = std::int32_t(std::floor(u)), j0 = std::int32_t(std::floor(v));
    const double tx = u - i0, ty = v - j0;
    double score = 0;
    std::int32_t radius = m_landscape.radius;
    std::vector<double> parts;
    // Bilinear weights of the four centres around the pixel, adding up to 1: tx = 0.25 and ty =
    // 0.5 give 0.375, 0.125, 0.375 and 0.125.
    for (const auto& [di, dj, w] :
         {std::tuple{0, 0, (1 - tx) * (1 - ty)}, std::tuple{1, 0, tx * (1 - ty)},
          std::tuple{0, 1, (1 - tx) * ty}, std::tuple{1, 1, tx * ty}}) {
        if (w == 0) continue; // a searched centre reads its own value alone
        const imaging::HeadExplanation e = imaging::explainPlacement(
            *m_prepared, {m_landscape.level, m_landscape.radiusIndex, std::min(i0 + di, c.xMax),
                          std::min(j0 + dj, c.yMax)});
        radius = e.answer.radius;
        score += w * e.answer.score;
        // Should the placements report different numbers of parts, one that is absent counts as 0
        // in the sum.
        parts.resize(std::max(parts.size(), e.parts.size()), 0.0);
        for (std::size_t k = 0; k < e.parts.size(); ++k)
            parts[k] += w * e.parts[k];
    }
    QString text = tr("centre (%1, %2), radius %3: score %4")
                       .arg(ax)
                       .arg(ay)
                       .arg(radius)
                       .arg(std::lround(score));
    if (level.reduction > 1)
        text += tr(" (between the centres searched %1 pixels apart)").arg(level.reduction);
    // A score that paints a map of its own (the network's confidence) says
    // what the map holds under the pointer beside what the ring scores.
    if (m_prepared->landscapeCell() > 0) {
        const std::int32_t mi = std::clamp(i, c.xMin, c.xMax), mj = std::clamp(j, c.yMin, c.yMax);
        text += QLatin1Char('\n') +
                tr("the network's confidence here: %1 per mille (cells of %2 × %2 pixels)")
                    .arg(m_landscape.scores[std::size_t(mj) * std::size_t(m_landscape.width) +
                                            std::size_t(mi)])
                    .arg(m_prepared->landscapeCell());
    }
    for (std::size_t k = 0; k < parts.size() && k < m_row->parts.size(); ++k)
        text += QLatin1Char('\n') + tr("%1 = %2: %3")
                                        .arg(headScoreText(m_row->parts[k].name))
                                        .arg(parts[k], 0, 'f', 2)
                                        .arg(headScoreText(m_row->parts[k].meaning));
    return text;
}

QString LabLandscape::legendText() const {
    if (m_landscape.width == 0) return {};
    if (m_prepared->landscapeCell() > 0)
        return tr("the network's confidence 0 … %1 per mille, in cells of %2 × %2 pixels, at "
                  "any radius")
            .arg(std::max(m_landscape.bestScore, 0))
            .arg(m_prepared->landscapeCell());
    return tr("score 0 … %1 at radius %2; no colour: the ellipse does not fit")
        .arg(std::max(m_landscape.bestScore, 0))
        .arg(m_landscape.radius);
}

QRect LabLandscape::legendArea() const {
    // With a line spacing of 16 the strip is 24 high and, in a view 300 high, starts at 276, which
    // leaves rows 0 to 275 to the picture; in a view lower than the strip it starts at 0.
    const int strip = fontMetrics().lineSpacing() + 8;
    return {0, std::max(0, height() - strip), width(), strip};
}

QRect LabLandscape::viewArea() const {
    QRect area = rect();
    area.setBottom(legendArea().top() - 1);
    return area;
}

void LabLandscape::paintEvent(QPaintEvent* event) {
    LabPictureView::paintEvent(event);
    // A second painter, opened after the base's has ended: the legend needs view coordinates, free
    // of the picture's clip, shift and scale.
    QPainter painter(this);
    drawLegend(painter);
}

// A bar of the map's colours from 0 to the best score, then its words.
void LabLandscape::drawLegend(QPainter& painter) const {
    const QRect area = legendArea();
    painter.fillRect(area, palette().window());
    if (m_landscape.width == 0) return;
    // At least 1, because heatColour paints everything dark blue for a best of 0.
    const std::int32_t best = std::max(m_landscape.bestScore, 1);
    constexpr int kBar = 120;
    const QRect colours(area.left() + 4, area.top() + 4, kBar, area.height() - 8);
    for (int k = 0; k < kBar; ++k) {
        // Column 0 stands for score 0 and column 119 for the best; with a best of 1000, column 60
        // stands for 504. Going through heatColour keeps the bar and the map in agreement.
        QColor colour = QColor::fromRgba(
            heatColour(std::int32_t(std::lround(double(k) / (kBar - 1) * best)), best));
        colour.setAlpha(255); // the map's colours without the picture under them
        painter.fillRect(QRect(colours.left() + k, colours.top(), 1, colours.height()), colour);
    }
    const QRect words(colours.right() + 6, area.top(),
                      std::max(0, area.right() - colours.right() - 6), area.height());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(legendText(), Qt::ElideRight, words.width()));
}

// Runs as the overlay, so the painter is already scaled to picture pixels. The order of drawing is
// the stacking: heat map, cross, missed faces, then the rings on top.
void LabLandscape::drawFinding(QPainter& painter) const {
    if (!m_heat.isNull()) {
        // Level cell i covers picture pixels (i + offset) · reduction and the
        // reduction − 1 after it.
        const imaging::HeadLevel& level = m_prepared->levels()[std::size_t(m_landscape.level)];
        const double f = level.reduction;
        painter.drawImage(
            QRectF(level.offset * f, level.offset * f, m_heat.width() * f, m_heat.height() * f),
            m_heat);
        // Where every centre scores 0 there is no best to mark.
        if (m_landscape.bestScore > 0) {
            double bx = level.toPicture(m_landscape.best.x) + kRingShift + 0.5;
            double by = level.toPicture(m_landscape.best.y) + kRingShift + 0.5;
            // A map's best is a whole cell of equal values, and the search
            // names its first centre, the top left: mark the cell's middle.
            if (m_prepared->landscapeCell() > 0) {
                const auto at = [&](std::int32_t x, std::int32_t y) {
                    return m_landscape
                        .scores[std::size_t(y) * std::size_t(m_landscape.width) + std::size_t(x)];
                };
                std::int32_t right = m_landscape.best.x, bottom = m_landscape.best.y;
                // Walks right, and then down, while the score stays at the best. For a cell 8
                // centres wide at reduction 1, right ends 7 further on and the cross moves 3.5
                // pixels.
                while (right + 1 < m_landscape.width &&
                       at(right + 1, m_landscape.best.y) == m_landscape.bestScore)
                    ++right;
                while (bottom + 1 < m_landscape.height &&
                       at(m_landscape.best.x, bottom + 1) == m_landscape.bestScore)
                    ++bottom;
                bx += (right - m_landscape.best.x) * f / 2;
                by += (bottom - m_landscape.best.y) * f / 2;
            }
            // A quarter of the radius, but at least 4 pixels: radius 40 gives 10, radius 12 gives
            // 4.
            const double arm = std::max(4.0, m_landscape.radius / 4.0);
            QPen cross(Qt::white, 1);
            cross.setCosmetic(true);
            painter.setPen(cross);
            painter.drawLine(QPointF(bx - arm, by), QPointF(bx + arm, by));
            painter.drawLine(QPointF(bx, by - arm), QPointF(bx, by + arm));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<imaging::HeadMatch> match = markedMatch();
    if (match) {
        // faceOf gives the face a head hit, negative for none. It is turned round here into a flag
        // per face, so the faces left over can be drawn as missed.
        std::vector<bool> taken(m_faces->size(), false);
        for (const int face : match->faceOf)
            if (face >= 0) taken[std::size_t(face)] = true;
        QPen box(missedColour(), 2, Qt::DashLine);
        box.setCosmetic(true);
        painter.setPen(box);
        painter.setBrush(Qt::NoBrush);
        for (std::size_t f = 0; f < m_faces->size(); ++f) {
            const imaging::FaceBox& face = (*m_faces)[f];
            if (!taken[f]) painter.drawRect(QRectF(face.x, face.y, face.w, face.h));
        }
    }
    // From the last to the first, so the best head is drawn on top. The condition compares before
    // it decrements, so three heads give k = 2, 1, 0 in the body.
    for (std::size_t k = m_finding.heads.size(); k-- > 0;) {
        const imaging::HeadAnswer& head = m_finding.heads[k];
        const QPointF centre(head.x + kRingShift + 0.5, head.y + kRingShift + 0.5);
        QColor colour = k == 0 ? QColor(Qt::red) : QColor(255, 150, 0);
        if (match) colour = match->faceOf[k] >= 0 ? hitColour() : falseHeadColour();
        QPen ring(colour, 2);
        ring.setCosmetic(true); // two screen pixels at any scale
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, head.radius, verticalSemiAxis(head.radius));
        if (m_finding.heads.size() > 1)
            painter.drawText(centre + QPointF(-4, 5), QString::number(k + 1));
    }
}

// No new search is needed: the match is worked out again from the finding at each drawing.
void LabLandscape::setMarkedFaces(std::optional<std::vector<imaging::FaceBox>> faces) {
    m_faces = std::move(faces);
    update();
}

// An empty list of faces differs from no list: it still goes to matchHeads, so the rings are drawn
// as judged.
std::optional<imaging::HeadMatch> LabLandscape::markedMatch() const {
    if (!m_faces || !m_prepared) return std::nullopt;
    return imaging::matchHeads(m_finding.heads, *m_faces);
}
