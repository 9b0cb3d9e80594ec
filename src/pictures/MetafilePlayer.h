#pragma once
// The record players of the two metafile formats. Each walks every record,
// checking its size against the bytes left and its counts against its own
// size, and hands what it means to the canvas. Records it does not know are
// skipped. On a canvas without a painter this is the load-time check.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileRecords.h"

#include <cstdint>
#include <optional>

// The header record at the start of an enhanced metafile, or nothing when
// the bytes do not start with one.
std::optional<emf::Header> parseEmfHeader(ByteReader data);

// Plays an enhanced metafile from its first record (the header). False when
// the records cannot be walked.
bool playEmf(ByteReader data, MetafileCanvas& canvas);

// Plays the records of a Windows metafile (the bytes after its header).
// objects is the size of the object table the header asks for. False when
// the records cannot be walked.
bool playWmf(ByteReader records, std::uint16_t objects, MetafileCanvas& canvas);

// The extent of the first "set window extent" record of a Windows metafile,
// which is all that gives a plain one its size.
std::optional<QSizeF> firstWmfWindowExt(ByteReader records);
