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

// Packed 24-bit rows as libswscale reads and writes them: its vector code
// works in whole registers and so reads and writes up to a register's width
// past the end of a row, the last one included. Each row starts on a 64-byte
// boundary and is followed by at least 64 bytes of its own; the working
// image's rows are packed, so conversions go through one of these.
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
