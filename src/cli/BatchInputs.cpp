/*
 * Turns command-line arguments into one flat list of batch inputs and deals its positions out to
 * shards. Arguments keep their order: one starting with @ is read as a list file, a folder is
 * walked for pictures, and anything else becomes one entry. A list that cannot be read or a folder
 * without pictures adds an entry carrying a message, and the expansion goes on. Since shards go by
 * position, every shard has to expand the same inputs to the same list.
 */
#include "cli/BatchInputs.h"

#include "base/Exceptions.h"
#include "pictures/PictureFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Lines of a list file: a list is a few megabytes at most (100,000 paths of
// 100 bytes); a larger file is surely no list.
constexpr qint64 kMaxListBytes = 64 << 20;

void addFolder(const QString& folder, std::vector<BatchInput>& inputs) {
    const QStringList extensions = pictureExtensions();
    QStringList found;
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (extensions.contains(fileExtension(path).toLower()))
            found << root.relativeFilePath(path);
    }
    if (found.isEmpty()) {
        inputs.push_back(
            {folder, QFileInfo(folder).fileName(), "The folder " + folder + " holds no pictures"});
        return;
    }
    // Byte order of the relative paths: the same on every machine and locale,
    // so shards of one data set agree on who takes which picture.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    for (const QString& relative : found)
        inputs.push_back({root.filePath(relative), relative, {}});
}

void addInput(const QString& input, std::vector<BatchInput>& inputs) {
    // A path that does not exist is no folder either, so it is added as a plain file without a
    // message.
    if (QFileInfo(input).isDir())
        addFolder(input, inputs);
    else
        inputs.push_back({input, QFileInfo(input).fileName(), {}});
}

void addList(const QString& listPath, std::vector<BatchInput>& inputs) {
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxListBytes) {
        inputs.push_back({"@" + listPath, QFileInfo(listPath).fileName(),
                          QString::fromStdString(
                              formatMessage(messages::kCannotOpenFile, {listPath.toStdString()}))});
        return;
    }
    // The cap holds here too, should the file have grown since its size was checked.
    const QByteArray text = file.read(kMaxListBytes);
    for (const QByteArray& line : text.split('\n')) {
        // Trimming also drops the carriage return of CRLF lines.
        const QString path = QString::fromUtf8(line).trimmed();
        // An @ has no special meaning inside a list, so lists cannot nest.
        if (!path.isEmpty()) addInput(path, inputs);
    }
}

} // namespace

QStringList pictureExtensions() {
    QStringList extensions = {"png", "jpg", "jpeg", "ppm"};
    for (const PictureFormat& format : pictureFormats())
        extensions << QString::fromLatin1(format.extension.data(),
                                          qsizetype(format.extension.size()));
    return extensions;
}

std::vector<BatchInput> expandInputs(const QStringList& inputs) {
    std::vector<BatchInput> expanded;
    for (const QString& input : inputs) {
        if (input.startsWith('@'))
            addList(input.mid(1), expanded);
        else
            addInput(input, expanded);
    }
    return expanded;
}

// Shards count from 1 and take turns: of 3 shards, shard 2 takes indices 1, 4, 7, as 4 % 3 == 2 -
// 1. `shards` must not be 0.
bool inShard(std::size_t index, int shard, int shards) {
    return index % std::size_t(shards) == std::size_t(shard - 1);
}
