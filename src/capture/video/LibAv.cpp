/*
 * Closes and frees output contexts, and turns FFmpeg's numeric codes into text, with a fallback
 * for unknown ones.
 */
#include "capture/video/LibAv.h"

#include <mutex>

namespace libav {

void OutputDeleter::operator()(AVFormatContext* context) const {
    if (!context) return;
    // Must precede the free, as pb is reached through the context; NOFILE formats have no file to
    // close here.
    if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

void silenceDiagnostics() {
    static std::once_flag once;
    // The log level is process-wide, so one call covers every thread.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string pixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "?";
}

} // namespace libav
