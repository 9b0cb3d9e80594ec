#include "cli/CurvePlot.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 1260, kHeight = 620;
constexpr int kPanel = 460; // the side of a panel's square
constexpr int kTop = 60, kLefts[2] = {90, 720};

// The colours of the curves: the first (all pictures) black, the groups after.
const QColor kColours[] = {QColor(0, 0, 0),     QColor(214, 39, 40),   QColor(31, 119, 180),
                           QColor(44, 160, 44), QColor(255, 127, 14),  QColor(148, 103, 189),
                           QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207)};

double fprOf(const imaging::Scores& s) {
    const double negatives = double(s.fp + s.tn);
    return negatives > 0 ? double(s.fp) / negatives : 0.0;
}

// A point of a panel: x and y of 0 … 1 in the panel's square.
QPointF at(int panel, double x, double y) {
    return {kLefts[panel] + x * kPanel, kTop + (1.0 - y) * kPanel};
}

// The frame of a panel; its horizontal axis runs from 0 to `xRange`.
void drawFrame(QPainter& p, int panel, const QString& xName, const QString& yName,
               double xRange = 1.0) {
    p.setPen(QPen(QColor(225, 225, 225), 1));
    for (int k = 1; k < 10; ++k) {
        p.drawLine(at(panel, k / 10.0, 0), at(panel, k / 10.0, 1));
        p.drawLine(at(panel, 0, k / 10.0), at(panel, 1, k / 10.0));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRectF(at(panel, 0, 1), at(panel, 1, 0)));
    for (int k = 0; k <= 10; k += 2) {
        const QString label = QString::number(k / 10.0, 'f', 1);
        const QPointF x = at(panel, k / 10.0, 0), y = at(panel, 0, k / 10.0);
        p.drawText(QRectF(x.x() - 20, x.y() + 4, 40, 18), Qt::AlignCenter,
                   xRange == 1.0 ? label : QString::number(k / 10.0 * xRange, 'g', 3));
        p.drawText(QRectF(y.x() - 44, y.y() - 9, 38, 18), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    const QPointF bottom = at(panel, 0.5, 0);
    p.drawText(QRectF(bottom.x() - 150, bottom.y() + 24, 300, 20), Qt::AlignCenter, xName);
    p.save();
    const QPointF left = at(panel, 0, 0.5);
    p.translate(left.x() - 56, left.y());
    p.rotate(-90);
    p.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, yName);
    p.restore();
}

void drawMark(QPainter& p, const QPointF& c, int shape, const QColor& colour) {
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::white);
    if (shape == 0)
        p.drawEllipse(c, 6, 6);
    else
        p.drawRect(QRectF(c.x() - 6, c.y() - 6, 12, 12));
    p.setBrush(Qt::NoBrush);
}

// The legend in the left panel's lower right: each curve's line in its
// colour with its name, then the marks' shapes.
void drawLegend(QPainter& p, const QStringList& curves, const QStringList& marks) {
    const int lines = int(curves.size() + marks.size());
    const QPointF corner = at(0, 1, 0);
    QRectF box(corner.x() - 270, corner.y() - 12 - 20 * lines, 262, 20 * lines + 6);
    p.setPen(QPen(QColor(190, 190, 190), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    double y = box.top() + 4;
    for (qsizetype c = 0; c < curves.size(); ++c, y += 20) {
        p.setPen(QPen(kColours[std::size_t(c) % std::size(kColours)], 2.5));
        p.drawLine(QPointF(box.left() + 8, y + 10), QPointF(box.left() + 32, y + 10));
        p.setPen(Qt::black);
        p.drawText(QRectF(box.left() + 40, y, 220, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   curves[c]);
    }
    for (qsizetype m = 0; m < marks.size(); ++m, y += 20) {
        drawMark(p, QPointF(box.left() + 20, y + 10), int(m), Qt::black);
        p.setPen(Qt::black);
        p.drawText(QRectF(box.left() + 40, y, 220, 20), Qt::AlignLeft | Qt::AlignVCenter, marks[m]);
    }
}

// The plot's pen, font and title, for both kinds of curves.
void drawTitle(QPainter& p, const QString& title) {
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 10, kWidth, 24), Qt::AlignCenter, title);
}

} // namespace

QImage plotCurves(const QString& title, const std::vector<PlottedCurve>& curves) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    drawTitle(p, title);
    drawFrame(p, 0, QStringLiteral("false-positive rate"), QStringLiteral("true-positive rate"));
    drawFrame(p, 1, QStringLiteral("recall"), QStringLiteral("precision"));
    p.setPen(QPen(QColor(170, 170, 170), 1, Qt::DashLine));
    p.drawLine(at(0, 0, 0), at(0, 1, 1));

    for (std::size_t c = 0; c < curves.size(); ++c) {
        const PlottedCurve& curve = curves[c];
        const QColor colour = kColours[c % std::size(kColours)];
        QPainterPath roc, pr;
        roc.moveTo(at(0, 0, 0));
        bool prStarted = false;
        for (const imaging::CurvePoint& point : curve.points) {
            roc.lineTo(at(0, fprOf(point.scores), point.scores.recall));
            // A point that takes nothing has no precision.
            if (point.scores.tp + point.scores.fp == 0) continue;
            const QPointF q = at(1, point.scores.recall, point.scores.precision);
            if (prStarted)
                pr.lineTo(q);
            else
                pr.moveTo(q), prStarted = true;
        }
        roc.lineTo(at(0, 1, 1));
        p.setPen(QPen(colour, c == 0 ? 2.5 : 1.8));
        p.drawPath(roc);
        p.drawPath(pr);
        for (std::size_t m = 0; m < curve.marks.size(); ++m) {
            const imaging::Scores& s = curve.marks[m].second;
            drawMark(p, at(0, fprOf(s), s.recall), int(m), colour);
            if (s.tp + s.fp > 0) drawMark(p, at(1, s.recall, s.precision), int(m), colour);
        }
    }

    // The legend, in the ROC panel's lower right: each curve with its area,
    // then the marks' shapes.
    QStringList names, marks;
    for (const PlottedCurve& curve : curves)
        names.append(QString("%1: AUC %2").arg(curve.name).arg(curve.area, 0, 'f', 4));
    if (!curves.empty())
        for (const auto& mark : curves[0].marks)
            marks.append(mark.first);
    drawLegend(p, names, marks);
    p.end();
    return image;
}

namespace {

// A round bound above `most` for an axis: 1, 2 or 5 times a power of ten.
double axisRange(double most) {
    if (!(most > 0)) return 1.0;
    double step = std::pow(10.0, std::floor(std::log10(most)));
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (f * step >= most) return f * step;
    return 10 * step;
}

} // namespace

QImage plotDetectionCurves(const QString& title, const std::vector<DetectionCurve>& curves) {
    // The horizontal axis reaches where each curve has found all it finds:
    // beyond, low thresholds only add false heads, and the flat tail would
    // squeeze the part that tells scores apart into the left edge.
    double most = 0;
    for (const DetectionCurve& curve : curves) {
        double best = -1, at = 0;
        for (const DetectionPoint& point : curve.points)
            if (point.recall > best) best = point.recall, at = point.falseHeadsPerPicture;
        most = std::max(most, at);
    }
    const double xRange = axisRange(most);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    drawTitle(p, title);
    drawFrame(p, 0, QStringLiteral("false heads per picture"), QStringLiteral("recall"), xRange);
    drawFrame(p, 1, QStringLiteral("recall"), QStringLiteral("precision"));

    for (std::size_t c = 0; c < curves.size(); ++c) {
        const DetectionCurve& curve = curves[c];
        const QColor colour = kColours[c % std::size(kColours)];
        QPainterPath left, right;
        left.moveTo(at(0, 0, 0));
        bool rightStarted = false;
        for (const DetectionPoint& point : curve.points) {
            left.lineTo(at(0, point.falseHeadsPerPicture / xRange, point.recall));
            // A threshold that keeps no head has no precision.
            if (point.hits + point.falseHeads == 0) continue;
            const QPointF q = at(1, point.recall, point.precision);
            if (rightStarted)
                right.lineTo(q);
            else
                right.moveTo(q), rightStarted = true;
        }
        p.setPen(QPen(colour, c == 0 ? 2.5 : 1.8));
        p.setClipRect(QRectF(at(0, 0, 1), at(0, 1, 0)).adjusted(-8, -8, 8, 8));
        p.drawPath(left);
        p.setClipping(false);
        p.drawPath(right);
        for (std::size_t m = 0; m < curve.marks.size(); ++m) {
            const DetectionPoint& s = curve.marks[m].second;
            if (s.falseHeadsPerPicture <= xRange)
                drawMark(p, at(0, s.falseHeadsPerPicture / xRange, s.recall), int(m), colour);
            if (s.hits + s.falseHeads > 0)
                drawMark(p, at(1, s.recall, s.precision), int(m), colour);
        }
    }

    // The legend, in the left panel's lower right: each curve, then the
    // marks' shapes with their thresholds.
    QStringList names, marks;
    for (const DetectionCurve& curve : curves)
        names.append(curve.name);
    if (!curves.empty())
        for (const auto& [name, point] : curves[0].marks)
            marks.append(QString("%1 (threshold %2)").arg(name).arg(point.threshold));
    drawLegend(p, names, marks);
    p.end();
    return image;
}

QByteArray pngBytes(const QImage& plot) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    plot.save(&buffer, "PNG");
    return png;
}
