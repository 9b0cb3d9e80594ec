#pragma once
// The window's words for the rules of the rule table: the caption of each
// rule's button (which the lab also titles its page with), the note the lab
// shows under its bounds, and the caption of every bound. A rule or bound
// without a row here shows its own name from the rule table.

#include <QString>

#include <string_view>

namespace ruleCaptions {

struct RuleRow {
    std::string_view command; // the rule table's command: "hsv"
    const char* caption;      // "膚色偵測(HSV)"
    const char* note;         // what the lab says about the bounds; "" for nothing
};

// The head detection is no rule of the table but has a page and a button.
inline constexpr std::string_view kHeadCommand = "head";

inline constexpr RuleRow kRules[] = {
    {"hsv", "膚色偵測(HSV)", "H 是角度：最小大於最大時，範圍跨過 0\n（紅色膚色在 0 的兩側）。"},
    {"crcb", "膚色偵測(CrCb)", ""},
    {"histogram", "膚色偵測(直方圖)",
     "以 quorvane-cli fit histogram 學得的模型判斷；\n沒有模型時，照預設 HSV 範圍判斷。"},
    {"bw", "黑白", "紅色低於門檻為黑，其餘為白。"},
    {"edge", "輪廓", "紅色差的總和高於門檻為邊緣（黑）。"},
    {kHeadCommand, "人臉偵測(橢圓)", ""},
};

struct BoundRow {
    std::string_view name; // RuleBound::name: "hue-min"
    const char* caption;   // "H 最小（弧度）"
};

inline constexpr BoundRow kBounds[] = {
    {"hue-min", "H 最小（弧度）"},
    {"hue-max", "H 最大（弧度）"},
    {"saturation-min", "S 最小"},
    {"saturation-max", "S 最大"},
    {"value-min", "V 最小"},
    {"value-max", "V 最大"},
    {"cr-min", "Cr 最小"},
    {"cr-max", "Cr 最大"},
    {"cb-min", "Cb 最小"},
    {"cb-max", "Cb 最大"},
    {"level", "紅色門檻"},
    {"step", "邊緣門檻"},
    {"threshold", "似然比門檻（ln）"},
};

// The caption of a rule by its command; `name` when it has no row.
QString ruleCaption(std::string_view command, std::string_view name = {});
// The lab's note on a rule's bounds; empty when it has none.
QString ruleNote(std::string_view command);
// The caption of a bound by its name; the name when it has no row.
QString boundCaption(std::string_view name);

} // namespace ruleCaptions
