#include "capture/video/VideoDecoder.h"

#include "base/Exceptions.h"
#include "capture/video/LibAv.h"
#include "capture/video/VideoMessages.h"
#include "pictures/PictureLimits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// The rate assumed for timing frames that carry no timestamp in a file that
// declares no rate either.
constexpr double kFallbackRate = 25;

double toDouble(AVRational value) {
    return value.num > 0 && value.den > 0 ? av_q2d(value) : 0;
}

// The YUV → RGB matrix a frame was encoded with. Untagged video is taken as
// BT.601, as libswscale and most players do.
int swsColourSpace(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// Full-range (0 … 255) luma rather than video range (16 … 235): Motion-JPEG
// and most camera files. The "J" formats say so by their name alone.
bool fullRange(const AVFrame& frame) {
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// The same format without the "J": libswscale takes the range separately.
AVPixelFormat withoutJ(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// The length of a stream as Matroska files tag it: "HH:MM:SS.nnnnnnnnn";
// 0 when the tag is missing or not of that form.
double taggedDuration(const AVStream& stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    if (!tag || std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3) return 0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

} // namespace

struct VideoDecoder::State {
    std::string path;
    Options options;
    VideoInfo info;

    libav::Input input;
    libav::Codec codec;
    libav::Packet packet;
    libav::Frame frame; // the frame decoded last
    int stream = -1;
    AVRational timeBase{0, 1};
    std::int64_t startPts = AV_NOPTS_VALUE; // the timestamp of 0 s
    double streamDuration = 0; // seconds the container says the video stream lasts; 0 if unknown

    bool pending = false;            // `frame` holds a decoded frame not yet handed out
    bool draining = false;           // no more packets: the decoder gives what it holds
    bool damagePending = false;      // the packets ended in damage: once drained, Damaged
    Result finished = Result::Frame; // End or Damaged once the file gave all it will
    std::string damage;
    bool tooLarge = false;  // the damage is a frame beyond the picture cap
    std::int64_t index = 0; // the index of the next frame handed out
    double lastTime = -1;

    // The timestamp of every frame handed out or skipped so far, by index, for
    // seeks back (8 bytes a frame: an hour at 30 frames a second is under a
    // megabyte). Usable only while each is larger than the one before.
    std::vector<std::int64_t> seenPts;
    bool seenPtsUsable = true;

    // The conversion to the working image's layout, remade when the frames'
    // size or format changes.
    libav::Scaler scaler;
    int scalerSpace = -1;
    int scalerFullRange = -1;

    void open();
    Result decodeFrame();
    void feed();
    void startDraining();
    bool truncated() const;
    bool endsEarly() const;
    Result fail(std::string message = {});
    std::int64_t ptsOf(const AVFrame& decoded) const;
    double timeOf(std::int64_t pts);
    void remember(std::int64_t pts);
    bool convert(const AVFrame& decoded, TBitmap& image);
    void reset();
    bool seekToStart();
    bool seekBack(std::int64_t target);
};

void VideoDecoder::State::open() {
    libav::silenceDiagnostics();
    reset();
    input.reset();
    codec.reset();
    scaler.reset();

    // Only a regular file: a pipe or a device could block the reader forever.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path}));

    // "file:" keeps a colon in the name from being read as a protocol, and the
    // whitelist keeps a playlist inside the file from reaching anything else.
    // A second try ignores the file's index: an MP4 file written in fragments
    // and cut short in the middle of one is otherwise refused whole, as its
    // fragments are all read in advance; this way it plays up to the cut.
    int result = 0;
    AVFormatContext* opened = nullptr;
    for (const bool ignoreIndex : {false, true}) {
        AVDictionary* settings = nullptr;
        av_dict_set(&settings, "protocol_whitelist", "file", 0);
        if (ignoreIndex) av_dict_set(&settings, "fflags", "+ignidx", 0);
        result = avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, &settings);
        av_dict_free(&settings);
        if (result >= 0 || result == AVERROR(ENOENT) || result == AVERROR(EACCES)) break;
    }
    if (result < 0) {
        if (result == AVERROR(ENOENT) || result == AVERROR(EACCES) || result == AVERROR(EISDIR))
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path}));
        throw EInvalidGraphic(formatMessage(videoMessages::kNotAVideo, {path}));
    }
    input.reset(opened);
    // A file whose streams cannot all be analysed may still play: go on.
    avformat_find_stream_info(input.get(), nullptr);

    // The best video stream that is a video: a cover picture in a sound file
    // is one still, not a film.
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0 && (input->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        stream = -1;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* candidate = input->streams[i];
            if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                stream = int(i);
                break;
            }
        }
    }
    if (stream < 0) throw EInvalidGraphic(formatMessage(videoMessages::kNoVideoStream, {path}));
    AVStream* video = input->streams[stream];
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters& parameters = *video->codecpar;
    decoder = avcodec_find_decoder(parameters.codec_id);
    if (!decoder)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder,
                                            {path, avcodec_get_name(parameters.codec_id)}));
    // The size the file claims is refused before anything of that size exists.
    if (!limits::fits(parameters.width, parameters.height))
        throw EInvalidGraphic(limits::tooLargeMessage(parameters.width, parameters.height));

    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), &parameters) < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder, {path, decoder->name}));
    constexpr std::int64_t kOneThreadPixels = 1920 * 1088;
    codec->thread_count = options.threads >= 0 ? options.threads
                          : std::int64_t(parameters.width) * parameters.height > kOneThreadPixels
                              ? 0
                              : 1;
    // Damage is reported rather than hidden: a decoder that finds its data
    // broken says so instead of guessing the picture.
    codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    codec->pkt_timebase = video->time_base;
    // A frame that grows past the cap mid-file is refused by the decoder itself.
    codec->max_pixels = std::int64_t(limits::kMaxPixels);
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder, {path, decoder->name}));
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();

    timeBase = video->time_base;
    startPts = video->start_time;
    streamDuration = video->duration != AV_NOPTS_VALUE && video->duration > 0
                         ? double(video->duration) * toDouble(timeBase)
                         : taggedDuration(*video);

    info = VideoInfo{};
    info.codec = decoder->name;
    info.codecTitle = decoder->long_name ? decoder->long_name : decoder->name;
    info.container = input->iformat->long_name ? input->iformat->long_name : input->iformat->name;
    info.frameRate = toDouble(video->avg_frame_rate);
    if (info.frameRate <= 0) info.frameRate = toDouble(video->r_frame_rate);
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        info.duration = double(video->duration) * toDouble(timeBase);
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.duration = double(input->duration) / AV_TIME_BASE;
    info.frameCount = std::max<std::int64_t>(video->nb_frames, 0);

    // The first frame: a file without one is no video to play.
    if (decodeFrame() != Result::Frame) {
        if (tooLarge) throw EInvalidGraphic(damage);
        throw EInvalidGraphic(formatMessage(videoMessages::kNoFrames, {path}));
    }
    pending = true;
    info.width = frame->width;
    info.height = frame->height;
}

void VideoDecoder::State::reset() {
    if (codec) avcodec_flush_buffers(codec.get());
    if (frame) av_frame_unref(frame.get());
    pending = false;
    draining = false;
    damagePending = false;
    finished = Result::Frame;
    damage.clear();
    tooLarge = false;
}

VideoDecoder::Result VideoDecoder::State::fail(std::string message) {
    finished = Result::Damaged;
    damage = message.empty() ? formatMessage(videoMessages::kDamaged, {path, std::to_string(index)})
                             : std::move(message);
    return finished;
}

VideoDecoder::Result VideoDecoder::State::decodeFrame() {
    if (finished != Result::Frame) return finished;
    for (;;) {
        const int result = avcodec_receive_frame(codec.get(), frame.get());
        if (result >= 0) {
            // A frame the decoder had to patch up shows what it guessed, not
            // what was filmed: the damage starts here.
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                av_frame_unref(frame.get());
                return fail();
            }
            if (!limits::fits(frame->width, frame->height)) {
                const std::string message = limits::tooLargeMessage(frame->width, frame->height);
                av_frame_unref(frame.get());
                tooLarge = true;
                return fail(message);
            }
            if (frame->width <= 0 || frame->height <= 0) {
                av_frame_unref(frame.get());
                return fail();
            }
            return Result::Frame;
        }
        if (result == AVERROR_EOF) {
            if (damagePending || endsEarly()) return fail();
            finished = Result::End;
            return finished;
        }
        // A decoder that wants more after it was told the packets ended
        // has nothing more to give either.
        if (result != AVERROR(EAGAIN) || draining) return fail();
        feed();
    }
}

// Sends the next packet of the video stream to the decoder, or starts
// draining it at the end of the packets or at damage.
void VideoDecoder::State::feed() {
    for (;;) {
        const int result = av_read_frame(input.get(), packet.get());
        if (result < 0) {
            if (result != AVERROR_EOF || truncated() || (input->pb && input->pb->error))
                damagePending = true;
            startDraining();
            return;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // A packet cut short by the end of the file, or one the container
        // marks as broken.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            damagePending = true;
            startDraining();
            return;
        }
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0) {
            damagePending = true;
            startDraining();
        }
        return;
    }
}

void VideoDecoder::State::startDraining() {
    draining = true;
    avcodec_send_packet(codec.get(), nullptr);
}

// A file cut short: its index places frames beyond its end. Containers with
// the index in front (MP4 written for streaming, AVI) end their packets
// quietly there, as if the film were over.
bool VideoDecoder::State::truncated() const {
    AVStream* video = input->streams[stream];
    const int entries = avformat_index_get_entries_count(video);
    if (entries <= 0 || !input->pb) return false;
    const AVIndexEntry* last = avformat_index_get_entry(video, entries - 1);
    const std::int64_t size = avio_size(input->pb);
    return last && size > 0 && last->pos + last->size > size;
}

// A file cut short whose container said beforehand how long the video
// lasts (Matroska): its last frame ends well before that. Two frames or a
// tenth of a second of slack allow for containers that round.
bool VideoDecoder::State::endsEarly() const {
    if (streamDuration <= 0 || lastTime < 0) return false;
    const double frameLength = 1 / (info.frameRate > 0 ? info.frameRate : kFallbackRate);
    return lastTime + frameLength < streamDuration - std::max(2 * frameLength, 0.1);
}

std::int64_t VideoDecoder::State::ptsOf(const AVFrame& decoded) const {
    return decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp
                                                           : decoded.pts;
}

double VideoDecoder::State::timeOf(std::int64_t pts) {
    double time;
    if (pts == AV_NOPTS_VALUE) {
        const double rate = info.frameRate > 0 ? info.frameRate : kFallbackRate;
        time = lastTime < 0 ? 0 : lastTime + 1 / rate;
    } else {
        if (startPts == AV_NOPTS_VALUE) startPts = pts;
        time = double(pts - startPts) * toDouble(timeBase);
    }
    lastTime = time;
    return time;
}

void VideoDecoder::State::remember(std::int64_t pts) {
    if (index != std::int64_t(seenPts.size())) return; // seen before
    if (pts == AV_NOPTS_VALUE || (!seenPts.empty() && pts <= seenPts.back())) seenPtsUsable = false;
    seenPts.push_back(pts);
}

bool VideoDecoder::State::convert(const AVFrame& decoded, TBitmap& image) {
    const int width = decoded.width;
    const int height = decoded.height;
    SwsContext* before = scaler.get();
    SwsContext* context = sws_getCachedContext(
        scaler.release(), width, height, withoutJ(AVPixelFormat(decoded.format)), width, height,
        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler.reset(context);
    if (!context) return false;
    const int space = swsColourSpace(decoded.colorspace);
    const int full = fullRange(decoded) ? 1 : 0;
    if (context != before || space != scalerSpace || full != scalerFullRange) {
        sws_setColorspaceDetails(context, sws_getCoefficients(space), full,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        scalerSpace = space;
        scalerFullRange = full;
    }
    if (image.width() != width || image.height() != height) image = TBitmap(width, height);
    std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.stride()), 0, 0, 0};
    return sws_scale(context, decoded.data, decoded.linesize, 0, height, planes, strides) == height;
}

bool VideoDecoder::State::seekToStart() {
    reset();
    const std::int64_t start = startPts != AV_NOPTS_VALUE ? startPts : 0;
    if (avformat_seek_file(input.get(), stream, INT64_MIN, start, start, 0) < 0) return false;
    // Some files cannot seek exactly: the first frame must be the one seen first.
    if (decodeFrame() != Result::Frame) return false;
    pending = true;
    return seenPts.empty() || ptsOf(*frame) == seenPts.front();
}

// Seeks to the key frame before the frame with the timestamp, and decodes up
// to that frame; false when the file does not land on a frame seen before.
bool VideoDecoder::State::seekBack(std::int64_t target) {
    reset();
    if (av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (decodeFrame() != Result::Frame) return false;
    const auto found = std::lower_bound(seenPts.begin(), seenPts.end(), ptsOf(*frame));
    if (found == seenPts.end() || *found != ptsOf(*frame) || *found > target) return false;
    index = found - seenPts.begin();
    while (ptsOf(*frame) < target) {
        ++index;
        if (decodeFrame() != Result::Frame || ptsOf(*frame) != seenPts[std::size_t(index)])
            return false;
    }
    pending = true;
    lastTime =
        index > 0 ? double(seenPts[std::size_t(index - 1)] - startPts) * toDouble(timeBase) : -1;
    return true;
}

VideoDecoder::VideoDecoder(const std::string& path) : VideoDecoder(path, Options{}) {}

VideoDecoder::VideoDecoder(const std::string& path, Options options)
    : m(std::make_unique<State>()) {
    m->path = path;
    m->options = options;
    m->open();
}

VideoDecoder::~VideoDecoder() = default;

const std::string& VideoDecoder::path() const {
    return m->path;
}

const VideoInfo& VideoDecoder::info() const {
    return m->info;
}

std::int64_t VideoDecoder::nextIndex() const {
    return m->index;
}

const std::string& VideoDecoder::damage() const {
    return m->damage;
}

VideoDecoder::Result VideoDecoder::next(VideoFrame& out) {
    if (!m->pending) {
        const Result result = m->decodeFrame();
        if (result != Result::Frame) return result;
    }
    m->pending = false;
    const AVFrame& decoded = *m->frame;
    if (!m->convert(decoded, out.image)) {
        av_frame_unref(m->frame.get());
        return m->fail(formatMessage(videoMessages::kCannotConvert,
                                     {m->path, libav::pixelFormatName(decoded.format)}));
    }
    const std::int64_t pts = m->ptsOf(decoded);
    m->remember(pts);
    out.index = m->index++;
    out.time = m->timeOf(pts);
    av_frame_unref(m->frame.get());
    return Result::Frame;
}

VideoDecoder::Result VideoDecoder::skip() {
    if (!m->pending) {
        const Result result = m->decodeFrame();
        if (result != Result::Frame) return result;
    }
    m->pending = false;
    const std::int64_t pts = m->ptsOf(*m->frame);
    m->remember(pts);
    m->timeOf(pts);
    ++m->index;
    av_frame_unref(m->frame.get());
    return Result::Frame;
}

void VideoDecoder::rewind() {
    m->index = 0;
    m->lastTime = -1;
    if (m->seekToStart()) return;
    // The file cannot seek (or not exactly): it is opened afresh.
    try {
        m->open();
    } catch (const Exception& error) {
        m->fail(error.message()); // the file changed or went away meanwhile
    }
    m->index = 0;
}

void VideoDecoder::seek(std::int64_t target, const std::atomic<bool>* cancel) {
    if (target <= 0) {
        rewind();
        return;
    }
    if (target < m->index) {
        const bool seen = m->seenPtsUsable && target < std::int64_t(m->seenPts.size());
        if (!(seen && m->seekBack(m->seenPts[std::size_t(target)]))) rewind();
    }
    while (m->index < target && !(cancel && *cancel) && skip() == Result::Frame) {
    }
}
