#include "app/TableTexts.h"

#include <QCoreApplication>

#include <string>

namespace {

[[maybe_unused]] constexpr const char* kHeadScoreWords[] = {
    QT_TRANSLATE_NOOP("HeadScores",
                      "the share of the outline's points that lie on the edge map's black pixels"),
    QT_TRANSLATE_NOOP(
        "HeadScores",
        "an outline along strong edges all round, a face's light and dark inside, skin"),
    QT_TRANSLATE_NOOP("HeadScores", "least score of a head (per mille)"),
    QT_TRANSLATE_NOOP("HeadScores", "on edges"),
    QT_TRANSLATE_NOOP("HeadScores", "points of the outline read on black pixels of the edge map"),
    QT_TRANSLATE_NOOP("HeadScores", "points"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "points of the outline (the score is on edges × 1000 / points)"),
    QT_TRANSLATE_NOOP("HeadScores", "smallest head, share of the picture's height"),
    QT_TRANSLATE_NOOP("HeadScores", "largest head, share of the picture's height"),
    QT_TRANSLATE_NOOP("HeadScores", "an edge: gradient along the normal, times the picture's mean"),
    QT_TRANSLATE_NOOP("HeadScores", "an edge runs along the outline: least |cos| of the angle"),
    QT_TRANSLATE_NOOP("HeadScores", "weight of the face part beside the edge part"),
    QT_TRANSLATE_NOOP("HeadScores", "weight of the skin part on a colourful picture"),
    QT_TRANSLATE_NOOP("HeadScores", "strong"),
    QT_TRANSLATE_NOOP("HeadScores", "share of the head outline's points on a strong edge"),
    QT_TRANSLATE_NOOP("HeadScores", "aligned"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "share of the head outline's points on a strong edge running along it"),
    QT_TRANSLATE_NOOP("HeadScores", "evenness"),
    QT_TRANSLATE_NOOP("HeadScores", "share of the outline's eight sectors with an aligned point"),
    QT_TRANSLATE_NOOP("HeadScores", "direction"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "aligned / strong: how many strong edges run along the outline"),
    QT_TRANSLATE_NOOP("HeadScores", "edge part"),
    QT_TRANSLATE_NOOP("HeadScores", "aligned × (1 + evenness) / 2 × direction × min(1, 2 × steps)"),
    QT_TRANSLATE_NOOP("HeadScores", "face part"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "how far the eight brightness relations and two likenesses of a face hold"),
    QT_TRANSLATE_NOOP("HeadScores", "eye line"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "where the eyes were taken to lie: the face's half-heights below its centre"),
    QT_TRANSLATE_NOOP("HeadScores", "skin inside"),
    QT_TRANSLATE_NOOP("HeadScores", "share of the face the skin rule accepts"),
    QT_TRANSLATE_NOOP("HeadScores", "skin around"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "share of a ring just outside the head outline that the skin rule accepts"),
    QT_TRANSLATE_NOOP("HeadScores", "colour"),
    QT_TRANSLATE_NOOP(
        "HeadScores",
        "how colourful the picture is: 0 grey … 1; the skin part's share of the weight"),
    QT_TRANSLATE_NOOP("HeadScores", "skin part"),
    QT_TRANSLATE_NOOP("HeadScores", "twice skin inside less skin around, 0 … 1"),
    QT_TRANSLATE_NOOP("HeadScores", "steps"),
    QT_TRANSLATE_NOOP(
        "HeadScores",
        "share of the aligned points where the edge is a step, not a ramp of shading"),
};

[[maybe_unused]] constexpr const char* kPixelRuleWords[] = {
    QT_TRANSLATE_NOOP("PixelRules", "smallest hue, radians (the HSI arc-cosine angle)"),
    QT_TRANSLATE_NOOP("PixelRules", "largest hue, radians"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest saturation (max − min) / max"),
    QT_TRANSLATE_NOOP("PixelRules", "largest saturation"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest value max / 255"),
    QT_TRANSLATE_NOOP("PixelRules", "largest value"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest Cr = 0.5 R − 0.419 G − 0.081 B + 128"),
    QT_TRANSLATE_NOOP("PixelRules", "largest Cr"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest Cb = −0.169 R − 0.332 G + 0.5 B + 128"),
    QT_TRANSLATE_NOOP("PixelRules", "largest Cb"),
    QT_TRANSLATE_NOOP("PixelRules", "red below this is black, the rest white"),
    QT_TRANSLATE_NOOP("PixelRules", "a sum of red steps above this is an edge (black)"),
    QT_TRANSLATE_NOOP("PixelRules", "sum"),
    QT_TRANSLATE_NOOP("PixelRules", "step"),
    QT_TRANSLATE_NOOP("PixelRules",
                      "smallest natural log of a cell's skin to non-skin likelihood ratio"),
    QT_TRANSLATE_NOOP("PixelRules", "skin"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest ln likelihood ratio of a pixel certainly skin"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest ln likelihood ratio of a pixel taken next to skin"),
    QT_TRANSLATE_NOOP("PixelRules",
                      "share of the picture's pixels below which a region is dropped"),
    QT_TRANSLATE_NOOP("PixelRules", "seed"),
    QT_TRANSLATE_NOOP("PixelRules", "grow"),
    QT_TRANSLATE_NOOP("PixelRules", "region"),
    QT_TRANSLATE_NOOP("PixelRules", "smallest"),
    QT_TRANSLATE_NOOP("PixelRules", "non-skin"),
    QT_TRANSLATE_NOOP("PixelRules", "default HSV box"),
    QT_TRANSLATE_NOOP("PixelRules", "ln ratio"),
    QT_TRANSLATE_NOOP("PixelRules", "threshold"),
};

QString translated(const char* context, std::string_view english) {
    const std::string key(english);
    return QCoreApplication::translate(context, key.c_str());
}

} // namespace

QString headScoreText(std::string_view english) {
    return translated("HeadScores", english);
}

QString pixelRuleText(std::string_view english) {
    return translated("PixelRules", english);
}
