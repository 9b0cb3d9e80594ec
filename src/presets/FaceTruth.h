#pragma once
// Pictures with their faces marked by hand, as a small JSON file people write,
// correct and share beside a folder of pictures:
//
//   [
//   {"file": "office/a.png", "faces": [{"x": 72.6, "y": 90.7, "w": 127.3, "h": 121.9}]},
//   {"file": "office/b.png", "faces": []}
//   ]
//
// One entry per picture: "file", the picture's place among the inputs (its
// path under the folder it is found in, or its name when it is given by
// itself: the place results and masks mirror), and "faces", its face boxes in
// picture pixels, x and y the top-left corner; [] for a picture without a
// face. Other keys of an entry (where the picture comes from) are kept by no
// one and refused by no one. A box may reach past the picture's edge (a face
// cut by the edge is marked whole), but its centre lies in the picture.
//
// Read by batch head --faces, curve head and fit face, written by batch head
// --marks, loaded by the lab's head page. Every refusal is an EConvertError
// (EReadError for a file too large) whose message names the file.

#include "imaging/HeadMarks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace facetruth {

struct MarkedPicture {
    QString name; // the entry's "file"
    std::vector<imaging::FaceBox> boxes;
};

// A truth file of a few lines a picture: 64 MiB is far beyond any marked set
// and keeps a wrong file (a video named .json) from being read whole.
inline constexpr std::int64_t kMostTruthBytes = std::int64_t(64) << 20;

// The file at `path`: EFOpenError when it cannot be opened, EReadError when
// it is over kMostTruthBytes, EConvertError naming the file and the entry for
// anything but a list of entries as above (a field missing or of the wrong
// kind, a box without a width or height above 0, a picture named twice).
std::vector<MarkedPicture> readFaceTruth(const QString& path);
// The same over bytes; `shownName` is the file the messages name.
std::vector<MarkedPicture> parseFaceTruth(const QByteArray& bytes, const QString& shownName);

// The entries as a truth file, one entry a line, in their order.
QByteArray faceTruthJson(std::span<const MarkedPicture> pictures);

// The marks of each of the inputs, by their places (`names`, in input order):
// index into `pictures` per input. EConvertError naming the truth file for
// an input it does not name (every input is judged: none falls out of a
// figure unseen) and for an entry naming none of the inputs (a misspelt name
// would leave its faces uncounted).
std::vector<std::size_t> marksOfInputs(std::span<const MarkedPicture> pictures,
                                       const QStringList& names, const QString& truthPath);

// EConvertError naming the truth file, the picture and the box when a box's
// centre lies outside a picture of this size.
void checkInPicture(const MarkedPicture& picture, std::int32_t width, std::int32_t height,
                    const QString& truthPath);

} // namespace facetruth
