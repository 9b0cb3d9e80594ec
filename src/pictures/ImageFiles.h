#pragma once
// Reading source images and writing results: the command line and the
// window (saving, copying, dropped files) use the same readers and writers.

#include "imaging/TBitmap.h"
#include "pictures/ThreadMessages.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

class QPainter;

// The source image from a file: a bitmap, icon or metafile file as the
// window loads it (only a bitmap becomes an image), or a file of a format Qt
// reads for us (PNG, JPEG, PPM: the format table's), converted to 24 bits.
// Every way in has the one picture cap (limits::kMaxPixels): a file claiming
// more is refused with its format's invalid-picture message before its pixels
// are decoded. Only a regular file is read (files::InputFile). Only our
// messages reach stderr: the decoders' own warnings are silenced.
TBitmap readSourceImage(const QString& path);

// The pixels (width × height) the picture's header claims, read without
// decoding it: for a batch that weighs what a picture will cost before it
// starts on it. 0 when the header does not tell or cannot be read (reading
// the picture then says why).
std::int64_t claimedPixels(const QString& path);

// True for the extensions readSourceImage decodes through Qt (the formats of
// the format table read by Qt, in any case) beside the window's own picture
// formats.
bool isQtImageFormat(const QString& extension);

// True when `path` names a file of the format the bitmap codec writes (.bmp,
// in any case), which is written row by row.
bool writtenByBitmapCodec(const QString& path);

// Raises the error writing to `path` would meet, before any work is done or
// any result printed: EInvalidGraphic for a name without an extension or with
// one no writer has, EFCreateError "Cannot create file <path>" for a file that
// cannot be written. Leaves no new file behind.
void checkOutput(const QString& path);

// Writes an image in the format the extension of `path` names among the
// format table's written ones (PNG, JPEG, BMP, PPM); BMP through the bitmap
// codec, row by row, the others through Qt's writers. The file appears whole
// or not at all (files::AtomicFile): a full disk raises EFCreateError "Cannot
// create file <path>: no space left on device" and leaves the file that was
// there before.
void writeImage(const QImage& image, const QString& path);
void writeImage(const TBitmap& image, const QString& path);

// Writes a drawing of `size` pixels as a BMP file: drawn over `background` by
// `draw` a band of rows at a time (into a painter whose origin is moved to
// each band, so `draw` draws the whole as usual and the band clips it), each
// band written as it is done. A large drawing is never whole in memory.
// `bandBytes`: the memory of one band.
void writeDrawingAsBmp(QSize size, const QColor& background,
                       const std::function<void(QPainter&)>& draw, const QString& path,
                       qsizetype bandBytes = 4 << 20);

// The working image of a 32-bit image (QImage::Format_RGB32 or ARGB32, the
// alpha dropped), row by row: no second full-size copy.
TBitmap bitmapFromRgb32(const QImage& image);

// A view of the working image's pixels as a QImage (no copy).
QImage imageView(const TBitmap& image);

// Keeps an image decoder's or encoder's own messages off stderr while it
// runs on this thread: Qt's warnings (and libpng's warnings and libjpeg's
// messages, which Qt's readers pass on as warnings) said on this thread are
// dropped, those of every other thread go on as they were
// (pictures/ThreadMessages.h). Instances nest.
//
// libpng writes its errors ("libpng error: Read Error") to the process's
// stderr itself: Qt's PNG reader and writer give it no error function of
// their own, and no other means silences one call. Only a program that owns
// its stderr lets that be silenced (letDecodersSilenceStderr): then, while
// any instance lives on any thread, stderr points at /dev/null, the first
// instance pointing it there and the last one putting it back, so a batch may
// hold one for its whole run and readers on its threads nest inside it. A
// library (the Python module) never does: its host's stderr is not its to
// point elsewhere, even for a moment, so there a damaged PNG may add
// libpng's line beside the error the caller gets.
class QuietDecoders {
public:
    QuietDecoders();
    ~QuietDecoders();
    QuietDecoders(const QuietDecoders&) = delete;
    QuietDecoders& operator=(const QuietDecoders&) = delete;

    // The real stderr while silenced (−1 when nothing is silenced), for a
    // progress display that must still reach the terminal.
    static int savedStderrDescriptor();

private:
    threadmessages::Dropped m_messages;
    bool m_stderr;
};

// For a program that owns its stderr (quorvane-cli, the window), once at its
// start: from then on QuietDecoders point stderr at /dev/null while they
// live, which keeps libpng's own error lines off it.
void letDecodersSilenceStderr();
