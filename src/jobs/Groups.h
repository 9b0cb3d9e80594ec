#pragma once
// The groups of a breakdown: each picture's group, by the folder it is in
// under its input (--group-by folder) or by a table of names (--groups
// FILE.tsv).
//
// The table: one picture a line, its name (the file name without its
// extension, as masks are found by it), a tab, its group; blank lines and
// lines starting with '#' are skipped, and a first line "name<TAB>group" is
// its header. A name given twice with two groups, a line without both, or a
// table naming none of the inputs is refused naming the file and the line; a
// picture the table does not name is refused naming the picture, so no
// picture falls out of a breakdown unseen. Names of the table that are not
// among the inputs are fine: one table serves every part of a split.

#include "jobs/BatchInputs.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct Grouping {
    enum class By { Folder, Table };
    By by = By::Folder;
    QString tablePath;
    std::map<QString, QString> table; // name → group

    // The input's group: its folder under the input ("." for a picture given
    // by itself or at the top of its folder), or its row of the table.
    // EFOpenError naming the picture and the table when it has none.
    QString groupOf(const BatchInput& input) const;
};

// The table's rows (name → group) from the bytes of the file at `path` (the
// messages name it): EConvertError naming the file and the line for a line
// without a name, a tab and a group, or a name given twice with two groups.
std::map<QString, QString> parseGroupsTable(const QByteArray& bytes, const QString& path);

// The grouping asked for (group-by "folder", or the groups table at a path,
// which is read), or none; UsageError for both, for another group-by, or
// without marks to score against (`hasTruth`: truth, or faces for head).
std::optional<Grouping> groupingOf(const std::optional<QString>& groupBy,
                                   const std::optional<QString>& groups, bool hasTruth);
// The table against the inputs: EConvertError when it names none of them,
// EFOpenError naming the first picture it does not name.
void checkGrouping(const Grouping& grouping, const std::vector<BatchInput>& inputs);
