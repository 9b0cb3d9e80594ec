#pragma once
// Owners for the C objects of FFmpeg's libraries (libavformat, libavcodec,
// libswscale), so every path out of a reader or writer frees them, and the
// few helpers both share. Only the video back end includes this header: the
// rest of the program never sees the libraries' types.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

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

using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// The libraries' text for an error code ("No space left on device" …).
std::string errorText(int code);

// The libraries write their own diagnostics to the standard error stream;
// the program reports every failure in its own words instead, so they are
// silenced once, by the first reader or writer.
void silenceDiagnostics();

// The name of a pixel format ("yuv420p"), or "?" for one the libraries do not name.
std::string pixelFormatName(int format);

} // namespace libav
