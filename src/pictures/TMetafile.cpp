#include "pictures/TMetafile.h"

#include "base/Exceptions.h"
#include "pictures/MetafilePlayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Pictures are sized for a 96 pixels-per-inch screen.
constexpr double kScreenPixelsPerInch = 96;
constexpr double kMmPerInch = 25.4;
// The frame of an enhanced metafile is in hundredths of a millimetre.
constexpr double kFrameUnitsPerMm = 100;
// A picture wider or higher than this many pixels is not a real drawing:
// the size is refused before anything downstream multiplies it out.
constexpr double kMaxSide = 1 << 20;

[[noreturn]] void invalid() {
    throw EInvalidGraphic(std::string(messages::kInvalidMetafile));
}

int sideOf(double pixels) {
    const double rounded = std::round(std::abs(pixels));
    if (!std::isfinite(rounded) || rounded > kMaxSide) invalid();
    return static_cast<int>(rounded);
}

// The reference device's pixels per millimetre along one axis: from its
// micrometre size when the header has one, else from its millimetre size.
double devicePixelsPerMm(std::int32_t pixels, std::int32_t millimetres, std::int32_t micrometres) {
    if (pixels > 0 && micrometres > 0) return pixels * 1000.0 / micrometres;
    if (pixels > 0 && millimetres > 0) return static_cast<double>(pixels) / millimetres;
    return kScreenPixelsPerInch / kMmPerInch;
}

QTransform mapRect(const QRectF& from, const QRectF& to) {
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QTransform(sx, 0, 0, sy, to.left() - from.left() * sx, to.top() - from.top() * sy);
}

} // namespace

std::unique_ptr<TMetafile> readMetafile(std::span<const std::uint8_t> bytes) {
    const ByteReader data(bytes);
    std::unique_ptr<TMetafile> picture(new TMetafile);
    MetafileCanvas checker(nullptr, QTransform());

    constexpr std::uint32_t kEmfHeaderType = emf::kHeader;
    if (data.has(0, 4) && data.u32(emf::kOffRecordType) == kEmfHeaderType) {
        const auto h = parseEmfHeader(data);
        if (!h || !playEmf(data, checker)) invalid();
        picture->m_format = TMetafile::Format::Emf;
        picture->m_pixelsPerMmX =
            devicePixelsPerMm(h->devicePixelsX, h->deviceMillimetresX, h->deviceMicrometresX);
        picture->m_pixelsPerMmY =
            devicePixelsPerMm(h->devicePixelsY, h->deviceMillimetresY, h->deviceMicrometresY);
        const double frameWidth = double(h->frameRight) - h->frameLeft;
        const double frameHeight = double(h->frameBottom) - h->frameTop;
        if (frameWidth > 0 && frameHeight > 0) {
            const double toScreen = kScreenPixelsPerInch / kMmPerInch / kFrameUnitsPerMm;
            picture->m_width = sideOf(frameWidth * toScreen);
            picture->m_height = sideOf(frameHeight * toScreen);
            const double toDevX = picture->m_pixelsPerMmX / kFrameUnitsPerMm;
            const double toDevY = picture->m_pixelsPerMmY / kFrameUnitsPerMm;
            picture->m_deviceFrame = QRectF(h->frameLeft * toDevX, h->frameTop * toDevY,
                                            frameWidth * toDevX, frameHeight * toDevY);
        } else {
            // No frame: the bounds, inclusive device pixels, give the size.
            const double w = double(h->boundsRight) - h->boundsLeft + 1;
            const double hgt = double(h->boundsBottom) - h->boundsTop + 1;
            if (w > 0 && hgt > 0) {
                picture->m_width = sideOf(w);
                picture->m_height = sideOf(hgt);
                picture->m_deviceFrame = QRectF(h->boundsLeft, h->boundsTop, w, hgt);
            }
        }
    } else {
        std::size_t at = 0;
        std::optional<QRectF> box;
        if (data.has(0, 4) && data.u32(0) == wmf::PlaceableHeader::kKey) {
            if (!data.has(0, wmf::PlaceableHeader::kSize)) invalid();
            const std::size_t b = wmf::PlaceableHeader::kOffBox;
            const QRectF placed(QPointF(data.i16(b), data.i16(b + 2)),
                                QPointF(data.i16(b + 4), data.i16(b + 6)));
            const std::uint16_t unitsPerInch = data.u16(wmf::PlaceableHeader::kOffUnitsPerInch);
            if (unitsPerInch == 0) invalid();
            picture->m_width = sideOf(placed.width() * kScreenPixelsPerInch / unitsPerInch);
            picture->m_height = sideOf(placed.height() * kScreenPixelsPerInch / unitsPerInch);
            box = placed;
            at = wmf::PlaceableHeader::kSize;
        }
        const ByteReader header = data.from(at);
        if (!header.has(0, wmf::Header::kSize)) invalid();
        const std::uint16_t type = header.u16(wmf::Header::kOffType);
        const std::uint16_t headerWords = header.u16(wmf::Header::kOffHeaderWords);
        if ((type != wmf::Header::kMemory && type != wmf::Header::kDisk) ||
            headerWords != wmf::Header::kHeaderWords)
            invalid();
        const ByteReader records = header.from(std::size_t{headerWords} * 2);
        picture->m_objects = header.u16(wmf::Header::kOffObjects);
        if (!playWmf(records, picture->m_objects, checker)) invalid();
        if (!box) {
            // Without the placeable header the window the records set says
            // how big the picture is.
            if (const auto ext = firstWmfWindowExt(records)) {
                if (ext->width() == 0 || ext->height() == 0) invalid();
                picture->m_width = sideOf(ext->width());
                picture->m_height = sideOf(ext->height());
                box = QRectF(QPointF(0, 0), *ext);
            } else {
                // Many files of older drawing programs set no window at all:
                // they draw in device pixels. Their size is the box of what
                // they draw, the bounds a recording of the file into an
                // enhanced metafile gets and what players find by walking
                // the records: one logical unit a pixel, the box's top-left
                // corner at the picture's. Nothing drawn leaves no size to
                // give.
                const auto drawn = checker.drawnBounds();
                if (!drawn) invalid();
                picture->m_width = std::max(1, sideOf(std::ceil(drawn->width())));
                picture->m_height = std::max(1, sideOf(std::ceil(drawn->height())));
                picture->m_drawnFrom = drawn->topLeft();
                box = QRectF(drawn->topLeft(), QSizeF(picture->m_width, picture->m_height));
            }
        }
        picture->m_format = TMetafile::Format::Wmf;
        picture->m_recordsOffset = at + std::size_t{headerWords} * 2;
        picture->m_window = *box;
    }
    picture->m_bytes.assign(bytes.begin(), bytes.end());
    return picture;
}

void TMetafile::draw(QPainter& painter) const {
    if (m_width <= 0 || m_height <= 0) return;
    const QRectF target(0, 0, m_width, m_height);
    const ByteReader data(m_bytes);
    if (m_format == Format::Emf) {
        if (m_deviceFrame.width() <= 0 || m_deviceFrame.height() <= 0) return;
        MetafileCanvas canvas(&painter, mapRect(m_deviceFrame, target));
        canvas.setDevicePixelsPerMillimetre(m_pixelsPerMmX, m_pixelsPerMmY);
        playEmf(data, canvas);
    } else {
        // The window, as the placeable header gives it or as the records set
        // it, lands on the whole target.
        MetafileCanvas canvas(&painter, QTransform());
        canvas.setMapMode(gdi::kMapAnisotropic);
        canvas.setViewportExt(target.size());
        canvas.setWindowExt(m_window.size());
        if (m_drawnFrom) {
            // A picture sized by what it draws: its own window origin, if it
            // sets one, still applies, and the box lands on the target.
            const double sx = target.width() / m_window.width();
            const double sy = target.height() / m_window.height();
            canvas.setViewportOrg(QPointF(-m_drawnFrom->x() * sx, -m_drawnFrom->y() * sy));
            canvas.setWindowOrg(QPointF(0, 0));
        } else {
            canvas.setViewportOrg(QPointF(0, 0));
            canvas.setWindowOrg(m_window.topLeft());
        }
        playWmf(data.from(m_recordsOffset), m_objects, canvas);
    }
}
