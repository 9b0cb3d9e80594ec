#pragma once
// The words for the rules of the rule table: the caption of each rule's
// button in the window, the lab's name for the rule, the note the lab shows
// under its bounds, and the caption of every bound. The lab's words are
// English source texts translated into the program's language. A rule or bound
// without a row here shows its own name from the rule table.

#include <QCoreApplication>
#include <QString>

#include <string_view>

namespace ruleCaptions {

struct RuleRow {
    std::string_view command; // the rule table's command: "hsv"
    const char* caption;      // the window's button: "膚色偵測(HSV)"
    const char* labName;      // the lab's name for it, translated in context "RuleCaptions"
    const char* note;         // what the lab says about the bounds (translated); "" for nothing
};

// The head detection is no rule of the table but has a page and a button.
inline constexpr std::string_view kHeadCommand = "head";

inline constexpr RuleRow kRules[] = {
    {"hsv", "膚色偵測(HSV)", QT_TRANSLATE_NOOP("RuleCaptions", "Skin colour (HSV)"),
     QT_TRANSLATE_NOOP("RuleCaptions",
                       "H is an angle: with the smallest above the largest, the "
                       "range wraps through 0\n(red skin lies on both sides of 0).")},
    {"crcb", "膚色偵測(CrCb)", QT_TRANSLATE_NOOP("RuleCaptions", "Skin colour (CrCb)"), ""},
    {"histogram", "膚色偵測(直方圖)", QT_TRANSLATE_NOOP("RuleCaptions", "Skin colour (histogram)"),
     QT_TRANSLATE_NOOP("RuleCaptions",
                       "Decided by the model learned with quorvane-cli fit histogram;\n"
                       "without a model, by the default HSV box.")},
    {"skin", "膚色偵測(整張圖形)", QT_TRANSLATE_NOOP("RuleCaptions", "Skin (whole picture)"),
     QT_TRANSLATE_NOOP("RuleCaptions",
                       "The learned model over the whole picture (quorvane-cli fit skin):\n"
                       "likely skin grown from certain skin, small regions dropped.")},
    {"bw", "黑白", QT_TRANSLATE_NOOP("RuleCaptions", "Black and white"),
     QT_TRANSLATE_NOOP("RuleCaptions", "Red below the threshold is black, the rest white.")},
    {"edge", "輪廓", QT_TRANSLATE_NOOP("RuleCaptions", "Edges"),
     QT_TRANSLATE_NOOP("RuleCaptions",
                       "A sum of red differences above the threshold is an edge (black).")},
    {kHeadCommand, "人臉偵測(橢圓)", QT_TRANSLATE_NOOP("RuleCaptions", "Head detection (ellipse)"),
     ""},
};

struct BoundRow {
    std::string_view name; // RuleBound::name: "hue-min"
    const char* caption;   // translated in context "RuleCaptions": "H smallest (radians)"
};

inline constexpr BoundRow kBounds[] = {
    {"hue-min", QT_TRANSLATE_NOOP("RuleCaptions", "H smallest (radians)")},
    {"hue-max", QT_TRANSLATE_NOOP("RuleCaptions", "H largest (radians)")},
    {"saturation-min", QT_TRANSLATE_NOOP("RuleCaptions", "S smallest")},
    {"saturation-max", QT_TRANSLATE_NOOP("RuleCaptions", "S largest")},
    {"value-min", QT_TRANSLATE_NOOP("RuleCaptions", "V smallest")},
    {"value-max", QT_TRANSLATE_NOOP("RuleCaptions", "V largest")},
    {"cr-min", QT_TRANSLATE_NOOP("RuleCaptions", "Cr smallest")},
    {"cr-max", QT_TRANSLATE_NOOP("RuleCaptions", "Cr largest")},
    {"cb-min", QT_TRANSLATE_NOOP("RuleCaptions", "Cb smallest")},
    {"cb-max", QT_TRANSLATE_NOOP("RuleCaptions", "Cb largest")},
    {"level", QT_TRANSLATE_NOOP("RuleCaptions", "Red threshold")},
    {"step", QT_TRANSLATE_NOOP("RuleCaptions", "Edge threshold")},
    {"threshold", QT_TRANSLATE_NOOP("RuleCaptions", "Likelihood-ratio threshold (ln)")},
    {"seed", QT_TRANSLATE_NOOP("RuleCaptions", "Certain skin from (ln)")},
    {"grow", QT_TRANSLATE_NOOP("RuleCaptions", "Grows into (ln)")},
    {"smallest-region", QT_TRANSLATE_NOOP("RuleCaptions", "Smallest region (share)")},
    {"recentre", QT_TRANSLATE_NOOP("RuleCaptions", "Own colour (weight)")},
    {"strict", QT_TRANSLATE_NOOP("RuleCaptions", "Own colour from (ln)")},
    {"radius", QT_TRANSLATE_NOOP("RuleCaptions", "Average radius (px)")},
};

// The caption of a rule's button by its command (the window's own words,
// never translated); `name` when it has no row.
QString ruleCaption(std::string_view command, std::string_view name = {});
// The lab's name of a rule, in the program's language; `name` when it has no row.
QString labRuleName(std::string_view command, std::string_view name = {});
// The lab's note on a rule's bounds; empty when it has none.
QString ruleNote(std::string_view command);
// The caption of a bound by its name; the name when it has no row.
QString boundCaption(std::string_view name);

} // namespace ruleCaptions
