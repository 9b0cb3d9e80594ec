#pragma once
// The plot of quorvane-cli curve: the ROC (false-positive rate against
// true-positive rate) on the left, precision against recall on the right,
// one line per curve in its colour, the marked presets as points, the area
// under each ROC in the legend. Drawn with QPainter on a QImage (it needs
// Qt's GUI application for its fonts, never a display).

#include "imaging/SkinCurves.h"

#include <QImage>
#include <QString>

#include <vector>

struct PlottedCurve {
    QString name; // "all pictures", or a group's name
    std::vector<imaging::CurvePoint> points;
    double area = 0.0;
    // The marked points: their name ("default", "preset") and counts.
    std::vector<std::pair<QString, imaging::Scores>> marks;
};

QImage plotCurves(const QString& title, const std::vector<PlottedCurve>& curves);
