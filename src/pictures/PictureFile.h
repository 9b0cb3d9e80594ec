#pragma once
// Picture files and their formats. The format table is the one list of
// picture formats, ours and those Qt reads or writes for us: the window's
// loader, the source-image reader, the image writers, the dialogs' filters,
// quorvane-cli's help and checks, the batch's folder walk and the desktop
// entry's MIME types all read it, so a new format is one reader plus one row.
//
// Loading a picture file: its extension names the format, and the file's
// bytes must then be a picture of that format.

#include "pictures/TPicture.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

enum class PictureKind { Bitmap, Icon, Metafile };

// One picture format: one file extension, what reads its files and whether
// results are written in it.
struct PictureFormat {
    PictureKind kind;
    std::string_view kindName;  // what quorvane-cli info prints: "bitmap", "icon", "metafile"
    std::string_view extension; // lower case, without the dot
    std::string_view name;      // the format's short name in help texts and the save dialog: "PNG"
    // Its MIME types, ";" between them: its own first, then the other names
    // its files go by ("image/bmp;image/x-bmp").
    std::string_view mimeTypes;
    // The open dialog's description ("Bitmaps"): set for the formats the
    // window's loader opens, which are those with a reader of our own.
    std::string_view filterName = {};
    std::string_view invalidMessage; // the message for bytes that are no such picture
    // Our reader of the file's bytes; raises the format's own errors. Without
    // one, Qt's reader `qtName` reads the files, and only as source images.
    TPicture (*decode)(std::span<const std::uint8_t> bytes) = nullptr;
    // The same from a file of `size` bytes read in pieces by `read`, for a
    // format whose large files need not be whole in memory (nullptr: the
    // file is read whole for `decode`).
    TPicture (*decodeFile)(
        std::uint64_t size,
        const std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>&
            read) = nullptr;
    std::string_view qtName = {}; // Qt's reader and writer of the format ("jpeg"); empty for ours
    // Results are written in it: a bitmap by the bitmap codec, the others by
    // Qt's writer `qtName`.
    bool written = false;
};

// Every format, ours and Qt's, in the order the lists show them.
std::span<const PictureFormat> fileFormats();

// The format of any reader an extension names, in any case; nullptr for none.
const PictureFormat* fileFormatOf(std::string_view extension);

// The formats the window's loader opens (those with a reader of our own), in
// the order of the open dialog's filter list: the table's rows, copied when
// the program is built.
std::span<const PictureFormat> pictureFormats();

// The format an extension names among pictureFormats(), in any case; nullptr
// for none.
const PictureFormat* pictureFormatOf(std::string_view extension);

// What a list of formats is for: each list takes the rows of one use, in
// table order.
enum class FormatUse {
    Opened,   // the window's loader opens it: the open dialog, the desktop entry
    Image,    // it becomes a source image (readSourceImage): the image commands, masks
    ReadByQt, // Qt's reader reads it
    Written,  // results are written in it (writeImage)
};
bool hasUse(const PictureFormat& format, FormatUse use);

// The extensions of a use's formats, lower case, each after `prefix`
// ("." or "*.").
QStringList extensionsFor(FormatUse use, const QString& prefix = {});

// The names of a use's formats, each once: "PNG", "JPEG" ….
QStringList namesFor(FormatUse use);

// A file dialog's filters for a use's formats, one per name with its
// patterns: "PNG (*.png)", "JPEG (*.jpg *.jpeg)" ….
QStringList nameFiltersFor(FormatUse use);

// The MIME types of a use's formats, each once: with `aliases`, also the
// other names their files go by (as a desktop entry lists them).
QStringList mimeTypesFor(FormatUse use, bool aliases);

// A use's formats as kinds of picture in words, each with its extensions:
// "a bitmap (.bmp), an icon (.ico) or a metafile (.emf, .wmf)".
QString kindsInWords(FormatUse use);

// Items as an English list: "a", "a or b", "a, b or c".
QString inWords(const QStringList& items);

// The extensions results are written in, as a command line's choices:
// "png|jpg|…", made from the table when the program is built.
std::string_view writtenExtensionChoices();

// The part of a file name after its last ".", when that dot comes after the
// last folder separator; else empty.
QString fileExtension(const QString& path);

// Loads a whole picture file. Raises EInvalidGraphic "Unknown picture file
// extension (.<ext>)" for an extension of no format, EFOpenError "Cannot open
// file <path>" when the file cannot be opened or read (with the reason when
// the name leads to a folder, a FIFO or a device, which are never read), and
// the decoder's own error for a broken file.
TPicture loadPictureFile(const QString& path);
