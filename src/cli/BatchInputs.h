#pragma once
// What a batch works on: the pictures named on its command line, with folders
// walked and list files read, each with its place in the data set (its path
// relative to the folder it was found in), which the results and the ground
// truth mirror.

#include <QString>
#include <QStringList>

#include <vector>

struct BatchInput {
    QString path;     // the file to read, or the folder or list that failed
    QString relative; // under --out and --truth: "sub/photo.jpg" for photos/sub/photo.jpg
    QString error;    // set when the input holds no picture at all
};

// Every input in a stable order: a file as it is; a folder's pictures (by the
// extensions of the picture formats and of PNG, JPEG and PPM), walked into its
// subfolders, sorted by their relative paths; a list file "@list.txt", one
// path (a file or a folder) a line, blank lines skipped. A folder without
// pictures or a list that cannot be read stays in as one input with its error.
std::vector<BatchInput> expandInputs(const QStringList& inputs);

// The extensions whose files a folder walk takes, lower case, without the dot.
QStringList pictureExtensions();

// The I-th of N disjoint parts (1 ≤ I ≤ N) of `count` inputs: every N-th
// input starting at I − 1, so shards stay balanced when a folder is sorted by
// size or kind.
bool inShard(std::size_t index, int shard, int shards);
