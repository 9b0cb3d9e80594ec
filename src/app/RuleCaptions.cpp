/*
 * Finds display words by a linear search of the constexpr tables, falling back to the passed name
 * when no row matches. Lab names, notes and bound captions are translated on each call, while
 * button captions are only decoded from UTF-8.
 */
#include "app/RuleCaptions.h"

#include "app/LabSliders.h"
namespace ruleCaptions {

namespace {

const RuleRow* rowOf(std::string_view command) {
    for (const RuleRow& row : kRules)
        if (row.command == command) return &row;
    return nullptr;
}

} // namespace

QString ruleCaption(std::string_view command, std::string_view name) {
    const RuleRow* row = rowOf(command);
    return row ? QString::fromUtf8(row->caption) : fromView(name);
}

QString labRuleName(std::string_view command, std::string_view name) {
    const RuleRow* row = rowOf(command);
    return row ? QCoreApplication::translate("RuleCaptions", row->labName) : fromView(name);
}

QString ruleNote(std::string_view command) {
    const RuleRow* row = rowOf(command);
    // The row is tested before its note is read; "crcb" has an empty note and yields an empty
    // string.
    return row && *row->note ? QCoreApplication::translate("RuleCaptions", row->note) : QString();
}

QString boundCaption(std::string_view name) {
    for (const BoundRow& row : kBounds)
        if (row.name == name) return QCoreApplication::translate("RuleCaptions", row.caption);
    return fromView(name);
}

} // namespace ruleCaptions
