#pragma once
// Owners for the C objects of FFmpeg's libraries (libavformat, libavcodec,
// libswscale), so every path out of a reader or writer frees them, and the
// few helpers both share. Only the video back end includes this header: the
// rest of the program never sees the libraries' types.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "imaging/TBitmap.h"

#include <atomic>
#include <memory>
#include <string>

namespace libav {

struct InputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An output context owns its file, which is closed with it.
struct OutputDeleter {
    void operator()(AVFormatContext* context) const;
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// A context for reading through callbacks of our own, and its buffer.
struct IoDeleter {
    void operator()(AVIOContext* context) const {
        if (context) av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;
using Io = std::unique_ptr<AVIOContext, IoDeleter>;

// Whether libswscale converts straight into, or out of, the working image's
// rows: packed, 3 × width bytes each, the last followed by the image's
// TBitmap::kTailSlack bytes. Its vector code works in whole registers and
// so reads and writes past the end of a row, the last one included. For a
// row of a multiple of 8 pixels that is harmless: it converts the rows one
// after another, top row first, so what it writes past a row lands on the
// next row before that row is written, and past the last row in the slack
// (24 bytes at most); what it reads past a row never reaches the picture.
// Not so for other widths: its fast path from 4:2:0 and 4:2:2 to RGB sizes
// its run of 8-pixel groups by the stride and leaves the last pixels
// unconverted when the stride holds no whole group more, and halving the
// chroma of an odd width takes the pixel after the row into the last one's
// colour. Those rows go through ScratchRows. (Found converting every format
// libswscale reads, at widths up to 4096 and 1 to 17 rows high, into rows
// that end at an unmapped page; the video tests sweep the small sizes through
// files, and valgrind watches the smallest.)
inline bool convertsInPlace(int width) {
    static_assert(TBitmap::kTailSlack >= 32);
    return width % 8 == 0;
}

// Packed 24-bit rows for libswscale to convert rows of any width through.
// Each row starts on a 64-byte boundary and is followed by at least 64
// bytes of its own, room for a whole group of 8 pixels past its end and
// more, so every pixel is converted and no write past a row reaches one.
class ScratchRows {
public:
    static constexpr int kAlign = 64;
    // Room for `rows` rows of `rowBytes`; false when memory runs out.
    bool fit(int rowBytes, int rows);
    std::uint8_t* data() { return m_data.get(); }
    int stride() const { return m_stride; }

private:
    struct Free {
        void operator()(std::uint8_t* data) const { av_free(data); }
    };
    std::unique_ptr<std::uint8_t, Free> m_data;
    int m_stride = 0;
    int m_rows = 0;
};

// The libraries' text for an error code ("No space left on device" …).
std::string errorText(int code);

// The errors the libraries found in one file as it was read: set from the
// libraries' log (on whichever thread logged), read by the file's reader.
// A demuxer that skips over broken bytes, or a decoder that conceals a
// broken picture, often says so only there.
struct LoggedErrors {
    std::atomic<bool> demuxer = false;
    std::atomic<bool> decoder = false;
    void clear() {
        demuxer = false;
        decoder = false;
    }
};

// The libraries write their own diagnostics to the standard error stream;
// the program reports every failure in its own words instead, so they are
// silenced once, by the first reader or writer. Errors about a format or
// codec context whose `opaque` is a LoggedErrors are noted there (frame
// threads' copies of a codec context share its `opaque`).
void silenceDiagnostics();

// The name of a pixel format ("yuv420p"), or "?" for one the libraries do not name.
std::string pixelFormatName(int format);

} // namespace libav
