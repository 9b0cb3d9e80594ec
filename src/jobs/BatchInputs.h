#pragma once
// What a batch works on: the pictures named on its command line, with folders
// walked and list files read, each with its place in the data set (its path
// relative to the folder it was found in), which the results and the ground
// truth mirror.
//
// Paths are kept as they were given: a folder "rel" gives "rel/a.bmp", "./rel"
// gives "./rel/a.bmp", each found file joined to its folder once. Names are
// the file system's bytes (files/FileNames.h): a name that is not UTF-8 is
// read like any other and written escaped in the results. No input is left
// out silently: a file the walk cannot take, a folder it cannot open and a
// list it cannot read each stay in as an input with its error.

#include <QString>
#include <QStringList>

#include <vector>

struct BatchInput {
    QString path;     // the file to read, or the folder or list that failed
    QString relative; // under --out and --truth: "sub/photo.jpg" for photos/sub/photo.jpg
    QString error;    // set when the input holds no picture at all
};

// Every input in a stable order: a file as it is; a folder's pictures (by the
// extensions of the format table, in any case),
// walked into its subfolders (not into symlinked ones, which may loop),
// sorted by the bytes of their relative paths; a list file "@list.txt", one
// path (a file or a folder) a line, blank lines skipped. A folder without
// pictures or a list that cannot be read stays in as one input with its error.
std::vector<BatchInput> expandInputs(const QStringList& inputs);
// What a folder walk takes: the files of these extensions (lower case,
// without the dot), named by `plural` in the error of a folder holding none
// ("The folder x holds no videos").
struct InputKind {
    QStringList extensions;
    QString plural;
};
// The same with the files of that kind taken from folders.
std::vector<BatchInput> expandInputs(const QStringList& inputs, const InputKind& kind);

// The extensions whose files a folder walk takes, lower case, without the dot.
QStringList pictureExtensions();

// The I-th of N disjoint parts (1 ≤ I ≤ N) of `count` inputs: every N-th
// input starting at I − 1, so shards stay balanced when a folder is sorted by
// size or kind.
bool inShard(std::size_t index, int shard, int shards);

// "a" joined to "b" with one separator: "rel" and "x.bmp" give "rel/x.bmp",
// "rel/" gives the same, "/" gives "/x.bmp".
QString joinPath(const QString& folder, const QString& name);
