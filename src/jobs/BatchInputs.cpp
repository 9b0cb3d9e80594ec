#include "jobs/BatchInputs.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "pictures/PictureFile.h"

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Lines of a list file: a list is a few megabytes at most (100,000 paths of
// 100 bytes); a larger file is surely no list.
constexpr qint64 kMaxListBytes = 64 << 20;

// Folders nested deeper than this are not walked: no real data set is, and a
// bind mount inside itself would never end.
constexpr int kMaxDepth = 64;

struct Found {
    QByteArray relative; // bytes, for a sort that is the same everywhere
    QString error;
};

bool isPicture(const QByteArray& name, const QStringList& extensions) {
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 && extensions.contains(QString::fromLatin1(name.mid(dot + 1)).toLower());
}

// The entries of one folder and, through its subfolders, of those below it.
void walk(const QByteArray& folder, const QByteArray& relative, int depth,
          const QStringList& extensions, std::vector<Found>& found) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.constData()), closedir);
    if (!dir) {
        // A subfolder that cannot be read: its pictures would be missing
        // without a word, so the folder is an input of its own that fails.
        found.push_back({relative, QString::fromStdString(formatMessage(messages::kCannotOpenFile,
                                                                        {folder.toStdString()})) +
                                       ": the folder cannot be read"});
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QByteArray path = folder.endsWith('/') ? folder + name : folder + '/' + name;
        const QByteArray place = relative.isEmpty() ? name : relative + '/' + name;
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folderEntry = lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (folderEntry) {
            if (depth < kMaxDepth) walk(path, place, depth + 1, extensions, found);
            continue;
        }
        // Anything named like a picture is an input, whatever it is: a FIFO
        // or a link to a device fails in its own line, never unseen.
        if (isPicture(name, extensions)) found.push_back({place, {}});
    }
}

QString folderMessage(const QString& folder, const InputKind& kind) {
    return "The folder " + files::decodeName(files::encodeName(folder)) + " holds no " +
           kind.plural;
}

void addFolder(const QString& folder, const InputKind& kind, std::vector<BatchInput>& inputs) {
    std::vector<Found> found;
    walk(files::encodeName(folder), {}, 0, kind.extensions, found);
    if (found.empty()) {
        const qsizetype slash = folder.lastIndexOf('/', folder.endsWith('/') ? -2 : -1);
        inputs.push_back({folder, folder.mid(slash + 1), folderMessage(folder, kind)});
        return;
    }
    // Byte order of the relative paths: the same on every machine and locale,
    // so shards of one data set agree on who takes which picture.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.relative < b.relative; });
    for (const Found& file : found) {
        const QString relative = files::decodeName(file.relative);
        inputs.push_back({joinPath(folder, relative), relative, file.error});
    }
}

bool isFolder(const QString& path) {
    struct stat info {};
    return stat(files::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void addInput(const QString& input, const InputKind& kind, std::vector<BatchInput>& inputs) {
    if (isFolder(input)) {
        addFolder(input, kind, inputs);
        return;
    }
    const qsizetype slash = input.lastIndexOf('/');
    inputs.push_back({input, input.mid(slash + 1), {}});
}

void addList(const QString& listPath, const InputKind& kind, std::vector<BatchInput>& inputs) {
    QByteArray text;
    try {
        // A regular file only: a FIFO named as a list would hold the run.
        files::InputFile file(listPath);
        if (file.size() > kMaxListBytes)
            throw EFOpenError(
                formatMessage(messages::kCannotOpenFile, {files::messageName(listPath)}) +
                ": larger than a list of paths can be");
        text = file.readAll();
    } catch (const Exception& e) {
        const qsizetype slash = listPath.lastIndexOf('/');
        inputs.push_back({"@" + listPath, listPath.mid(slash + 1),
                          files::decodeName(QByteArray::fromStdString(e.message()))});
        return;
    }
    for (const QByteArray& line : text.split('\n')) {
        const QString path = files::decodeName(line.trimmed());
        if (!path.isEmpty()) addInput(path, kind, inputs);
    }
}

} // namespace

QStringList pictureExtensions() {
    // Qt's formats first, then the window's own: the order a mask of one stem
    // is looked for in.
    return extensionsFor(FormatUse::ReadByQt) + extensionsFor(FormatUse::Opened);
}

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

std::vector<BatchInput> expandInputs(const QStringList& inputs) {
    return expandInputs(inputs, {pictureExtensions(), QStringLiteral("pictures")});
}

std::vector<BatchInput> expandInputs(const QStringList& inputs, const InputKind& kind) {
    std::vector<BatchInput> expanded;
    for (const QString& input : inputs) {
        if (input.startsWith('@'))
            addList(input.mid(1), kind, expanded);
        else
            addInput(input, kind, expanded);
    }
    return expanded;
}

bool inShard(std::size_t index, int shard, int shards) {
    return index % std::size_t(shards) == std::size_t(shard - 1);
}
