#include "capture/video/LibAv.h"

#include <cstring>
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

namespace {

void noteLoggedError(void* context, int level, const char*, va_list) {
    if (level > AV_LOG_ERROR || !context) return;
    const AVClass* kind = *static_cast<const AVClass* const*>(context);
    void* opaque = nullptr;
    if (kind == avformat_get_class()) {
        opaque = static_cast<AVFormatContext*>(context)->opaque;
        if (opaque) static_cast<LoggedErrors*>(opaque)->demuxer = true;
    } else if (kind == avcodec_get_class()) {
        opaque = static_cast<AVCodecContext*>(context)->opaque;
        if (opaque) static_cast<LoggedErrors*>(opaque)->decoder = true;
    }
}

} // namespace

void silenceDiagnostics() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(noteLoggedError);
    });
}

bool ScratchRows::fit(int rowBytes, int rows) {
    const int stride = FFALIGN(rowBytes, kAlign) + kAlign;
    if (m_data && stride == m_stride && rows == m_rows) return true;
    m_data.reset(
        static_cast<std::uint8_t*>(av_malloc(std::size_t(stride) * std::size_t(rows) + kAlign)));
    if (!m_data) {
        m_stride = m_rows = 0;
        return false;
    }
    // The padding is read too: zeros, not whatever the memory held, so a
    // conversion comes out the same every time (halving the chroma of an
    // odd width takes the pixel after the row into the last pixel's colour;
    // the recording encodings keep odd sizes' colour planes whole).
    std::memset(m_data.get(), 0, std::size_t(stride) * std::size_t(rows) + kAlign);
    m_stride = stride;
    m_rows = rows;
    return true;
}

std::string pixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "?";
}

} // namespace libav
