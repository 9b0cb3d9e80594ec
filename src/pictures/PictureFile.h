#pragma once
// Loading a picture file: its extension names the kind of picture, and the
// file's bytes must then be a picture of that kind.

#include "pictures/TPicture.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

enum class PictureKind { Bitmap, Icon, Metafile };

// The kind of picture an extension names: bmp, ico, emf and wmf, in any case.
std::optional<PictureKind> pictureKindOf(std::string_view extension);

// The part of a file name after its last ".", when that dot comes after the
// last folder separator; else empty.
QString fileExtension(const QString& path);

// Decodes a picture of the given kind. Raises the kind's own error for bytes
// that are not such a picture.
TPicture decodePicture(PictureKind kind, std::span<const std::uint8_t> bytes);

// Loads a whole picture file. Raises EInvalidGraphic "Unknown picture file
// extension (.<ext>)" for an extension of no kind, EFOpenError "Cannot open
// file <path>" when the file cannot be opened or read, and the decoder's own
// error for a broken file.
TPicture loadPictureFile(const QString& path);
