/*
 * Turns English table texts into the program's language at run time, under one of two translation
 * contexts. The two arrays take no part in the lookup: they exist so that lupdate finds each text
 * as a literal and puts it in the translation files. The two public functions pass their context
 * and the caller's text to one shared helper, which asks the installed translators. Context and
 * text together form the key, so a text reworded in a table has to be reworded here too, or its
 * lookup falls back to English.
 */
#include "app/TableTexts.h"

#include <QCoreApplication>

#include <string>

namespace {

// No code reads this array, so maybe_unused keeps compilers from warning about it.
// QT_TRANSLATE_NOOP leaves the literal as it is and only marks it for lupdate, which reads source
// text and not values; an entry therefore has to be a literal, never a variable. The order carries
// no meaning, and a text used by several parts needs one entry: "the nose tip, picture pixels"
// stands after "nose x" and is not repeated after "nose y". The context has to be spelled exactly
// as in headScoreText.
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
    // The network row (detectors/NetworkHeads.h).
    QT_TRANSLATE_NOOP("HeadScores",
                      "a trained face network's confidence that the ring holds a face"),
    QT_TRANSLATE_NOOP("HeadScores", "least score of a head (confidence per mille)"),
    QT_TRANSLATE_NOOP("HeadScores", "confidence"),
    QT_TRANSLATE_NOOP("HeadScores", "the network's confidence: √(class score × objectness), 0 … 1"),
    QT_TRANSLATE_NOOP("HeadScores", "right eye x"),
    QT_TRANSLATE_NOOP("HeadScores", "the subject's right eye (the picture's left), picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "right eye y"),
    QT_TRANSLATE_NOOP("HeadScores", "the subject's right eye, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "left eye x"),
    QT_TRANSLATE_NOOP("HeadScores", "the subject's left eye (the picture's right), picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "left eye y"),
    QT_TRANSLATE_NOOP("HeadScores", "the subject's left eye, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "nose x"),
    QT_TRANSLATE_NOOP("HeadScores", "the nose tip, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "nose y"),
    QT_TRANSLATE_NOOP("HeadScores", "mouth right x"),
    QT_TRANSLATE_NOOP("HeadScores", "the right corner of the mouth, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "mouth right y"),
    QT_TRANSLATE_NOOP("HeadScores", "mouth left x"),
    QT_TRANSLATE_NOOP("HeadScores", "the left corner of the mouth, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "mouth left y"),
    QT_TRANSLATE_NOOP("HeadScores", "box width"),
    QT_TRANSLATE_NOOP("HeadScores", "the width of the network's face box, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "box height"),
    QT_TRANSLATE_NOOP("HeadScores", "the height of the network's face box, picture pixels"),
    QT_TRANSLATE_NOOP("HeadScores", "class score"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "the network's raw output: how much the box looks like a face, 0 … 1"),
    QT_TRANSLATE_NOOP("HeadScores", "objectness"),
    QT_TRANSLATE_NOOP("HeadScores",
                      "the network's raw output: how sure it is something lies there, 0 … 1"),
};

// Kept apart from the head score words because a context is part of the key: an entry here is not
// found under "HeadScores", and the same English word may be translated differently in each.
// Matching is by exact characters. The formulas use the true minus sign, as in "(max − min) /
// max", while "non-skin" has a plain hyphen; exchanging one for the other makes a different key,
// and the English text would be shown.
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
    QT_TRANSLATE_NOOP("PixelRules",
                      "weight of the picture's own skin colour, learned from its certain pixels"),
    QT_TRANSLATE_NOOP(
        "PixelRules",
        "smallest ln likelihood ratio of a pixel the picture's own colour learns from"),
    QT_TRANSLATE_NOOP("PixelRules",
                      "half width in pixels of the square the evidence is averaged over"),
    QT_TRANSLATE_NOOP("PixelRules", "recentre"),
    QT_TRANSLATE_NOOP("PixelRules", "strict"),
    QT_TRANSLATE_NOOP("PixelRules", "radius"),
    QT_TRANSLATE_NOOP("PixelRules", "evidence"),
};

// Shared lookup for both contexts. When no installed translator knows the pair of context and
// text, QCoreApplication::translate returns the source text itself, so a missing entry shows up as
// English and not as an error or an empty label.
QString translated(const char* context, std::string_view english) {
    // A string_view need not end in a null character, but translate reads a C string. Without the
    // copy, a view of the first four characters of "skin part" would be looked up as the whole
    // text instead of "skin". The copy lives until the function returns, and the QString handed
    // back does not point into it.
    const std::string key(english);
    // Both arguments are variables here, which lupdate cannot collect; the literals in the arrays
    // above stand in for them.
    return QCoreApplication::translate(context, key.c_str());
}

} // namespace

// The context literal has to equal the one in kHeadScoreWords: headScoreText("nose y") looks up
// "nose y" under "HeadScores". The result is fixed in the language of the moment, so after a
// change of translator a caller has to ask again.
QString headScoreText(std::string_view english) {
    return translated("HeadScores", english);
}

// Takes bound meanings and channel names alike, since both are listed under this one context;
// "seed" is looked up here as "PixelRules" plus "seed".
QString pixelRuleText(std::string_view english) {
    return translated("PixelRules", english);
}
