#pragma once
// Loading a picture file: its extension names the format, and the file's
// bytes must then be a picture of that format. The format table below is the
// one list of picture formats: the loader, the open dialog's filter list and
// quorvane-cli read it, so a new format is one reader plus one row.

#include "pictures/TPicture.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

enum class PictureKind { Bitmap, Icon, Metafile };

// One picture format.
struct PictureFormat {
    PictureKind kind;
    std::string_view kindName;       // what quorvane-cli info prints: "bitmap", "icon", "metafile"
    std::string_view extension;      // lower case, without the dot
    std::string_view filterName;     // the open dialog's description: "Bitmaps"
    std::string_view invalidMessage; // the message for bytes that are no such picture
    // Decodes the file's bytes; raises the format's own errors.
    TPicture (*decode)(std::span<const std::uint8_t> bytes);
    // The same from a file of `size` bytes read in pieces by `read`, for a
    // format whose large files need not be whole in memory (nullptr: the
    // file is read whole for `decode`).
    TPicture (*decodeFile)(
        std::uint64_t size,
        const std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>&
            read) = nullptr;
};

// Every format, in the order of the open dialog's filter list.
std::span<const PictureFormat> pictureFormats();

// The format an extension names, in any case; nullptr for none.
const PictureFormat* pictureFormatOf(std::string_view extension);

// The part of a file name after its last ".", when that dot comes after the
// last folder separator; else empty.
QString fileExtension(const QString& path);

// Loads a whole picture file. Raises EInvalidGraphic "Unknown picture file
// extension (.<ext>)" for an extension of no format, EFOpenError "Cannot open
// file <path>" when the file cannot be opened or read (with the reason when
// the name leads to a folder, a FIFO or a device, which are never read), and
// the decoder's own error for a broken file.
TPicture loadPictureFile(const QString& path);
