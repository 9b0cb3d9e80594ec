/*
 * Decides which group each picture of a batch belongs to, from its folder or from a table.
 * groupingOf checks the options and, for a table, reads it whole through parseGroupsTable, so a
 * malformed line stops the job at that point. checkGrouping then holds the table against the
 * inputs, which lets later groupOf calls on the readable inputs find their row. Table names and
 * pictures meet through stemOf, so both sides must agree on what a stem is.
 */
#include "jobs/Groups.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "jobs/UsageError.h"

#include <optional>

namespace {

// A table is a few lines a picture: 64 MiB is far beyond any real one and
// keeps a wrong file (a video named .tsv) from being read whole.
constexpr std::int64_t kMostTableBytes = std::int64_t(64) << 20;

QString stemOf(const QString& relative) {
    const QString name = relative.mid(relative.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // Only the last extension goes: "a/b.tar.gz" gives "b.tar". A dot in first place starts the
    // name rather than an extension, so ".hidden" stays whole instead of becoming empty.
    return dot > 0 ? name.left(dot) : name;
}

std::map<QString, QString> readTable(const QString& path) {
    files::InputFile file(path);
    // The size is tested before readAll, so an oversized file is refused without being loaded.
    if (file.size() > kMostTableBytes)
        throw EReadError("The groups file " + files::messageName(path) + " is over 64 MiB");
    return parseGroupsTable(file.readAll(), path);
}

} // namespace

std::map<QString, QString> parseGroupsTable(const QByteArray& bytes, const QString& path) {
    const QString shown = QString::fromStdString(files::messageName(path));
    const QString text = QString::fromUtf8(bytes);
    std::map<QString, QString> table;
    const QStringList lines = text.split('\n');
    // Counts every line, skipped ones too, so n + 1 in a message is the line an editor shows.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        const QStringList fields = line.split('\t');
        const std::string where =
            "The groups file " + shown.toStdString() + ", line " + std::to_string(n + 1);
        // Taken as a header only while no row has been stored, so comments and blank lines may
        // precede it; after the first row the same text is an ordinary row that puts "name" in
        // "group".
        if (table.empty() && fields.size() == 2 && fields[0] == "name" && fields[1] == "group")
            continue;
        if (fields.size() != 2 || fields[0].trimmed().isEmpty() || fields[1].trimmed().isEmpty())
            throw EConvertError(where + ": needs a name, a tab and a group, not \"" +
                                line.toStdString() + "\"");
        const QString name = fields[0].trimmed(), group = fields[1].trimmed();
        const auto [at, added] = table.emplace(name, group);
        // emplace keeps the first row and returns it in `at`, so a repeated name with the same
        // group passes and one with another group is refused with both groups named.
        if (!added && at->second != group)
            throw EConvertError(where + ": " + name.toStdString() + " is in " +
                                at->second.toStdString() + " already, not " + group.toStdString());
    }
    return table;
}

QString Grouping::groupOf(const BatchInput& input) const {
    if (by == By::Folder) {
        const qsizetype slash = input.relative.lastIndexOf('/');
        // "cats/day/1.png" gives "cats/day", the whole path and not just the last folder; "1.png"
        // has no slash and gives ".".
        return slash > 0 ? input.relative.left(slash) : QStringLiteral(".");
    }
    const auto at = table.find(stemOf(input.relative));
    if (at == table.end())
        throw EFOpenError("No group for " + files::messageName(input.path) + ": the groups file " +
                          files::messageName(tablePath) + " names no " +
                          stemOf(input.relative).toStdString());
    return at->second;
}

std::optional<Grouping> groupingOf(const std::optional<QString>& groupBy,
                                   const std::optional<QString>& groups, bool hasTruth) {
    // No option at all means no breakdown, which is not an error, so this precedes the demand for
    // marks.
    if (!groupBy && !groups) return std::nullopt;
    if (groupBy && groups) throw UsageError("{group-by} and {groups} cannot be given together");
    if (!hasTruth)
        throw UsageError(
            "a breakdown by group needs {truth} (or {faces} for head): the marks to score against");
    Grouping grouping;
    if (groupBy) {
        if (*groupBy != "folder")
            throw UsageError("{group-by} takes folder, not " + groupBy->toStdString() +
                             " ({groups} FILE.tsv names the groups of pictures)");
        return grouping;
    }
    grouping.by = Grouping::By::Table;
    grouping.tablePath = *groups;
    grouping.table = readTable(grouping.tablePath);
    return grouping;
}

void checkGrouping(const Grouping& grouping, const std::vector<BatchInput>& inputs) {
    if (grouping.by != Grouping::By::Table) return;
    bool any = false;
    // This pass comes first so that a table for other pictures is reported as such, rather than as
    // a single missing name. Inputs that already carry an error are passed over in both loops.
    for (const BatchInput& input : inputs)
        if (input.error.isEmpty() && grouping.table.count(stemOf(input.relative))) any = true;
    if (!any)
        throw EConvertError("The groups file " + files::messageName(grouping.tablePath) +
                            " names none of the pictures");
    // Called for its exception alone; the group it returns is dropped.
    for (const BatchInput& input : inputs)
        if (input.error.isEmpty()) grouping.groupOf(input);
}
