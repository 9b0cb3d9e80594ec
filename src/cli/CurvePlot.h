#pragma once
// The plot of quorvane-cli curve: the ROC (false-positive rate against
// true-positive rate) on the left, precision against recall on the right,
// one line per curve in its colour, the marked presets as points, the area
// under each ROC in the legend. Drawn with QPainter on a QImage (it needs
// Qt's GUI application for its fonts, never a display).

#include "imaging/SkinCurves.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct PlottedCurve {
    QString name; // "all pictures", or a group's name
    std::vector<imaging::CurvePoint> points;
    double area = 0.0;
    // The marked points: their name ("default", "preset") and counts.
    std::vector<std::pair<QString, imaging::Scores>> marks;
};

QImage plotCurves(const QString& title, const std::vector<PlottedCurve>& curves);

// One point of a head score's detection curve: its threshold and what the
// heads at or above it give against the marked faces.
struct DetectionPoint {
    double threshold = 0;
    std::int64_t hits = 0, falseHeads = 0;
    double recall = 0, falseHeadsPerPicture = 0, precision = 0;
};
struct DetectionCurve {
    QString name; // "all pictures", or a group's name
    std::vector<DetectionPoint> points;
    // The marked points: their name ("default", "chosen") and figures.
    std::vector<std::pair<QString, DetectionPoint>> marks;
};

// The plot of curve head: recall against false heads per picture on the left
// (the horizontal axis up to the most false heads a curve reaches), precision
// against recall on the right, drawn as plotCurves draws.
QImage plotDetectionCurves(const QString& title, const std::vector<DetectionCurve>& curves);

// A plot as the bytes of its PNG file, to be written whole with the lines.
QByteArray pngBytes(const QImage& plot);
