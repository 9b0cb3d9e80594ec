// The metafile canvas: text in the character set of the selected font.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

using namespace metafile;

namespace {

// Largest font and longest text drawn, in device pixels and characters:
// beyond these a drawing says nothing more, it only costs time.
constexpr double kMaxFontPixels = 4096;
constexpr qsizetype kMaxTextLength = 8192;

} // namespace

QString MetafileCanvas::decodeText(const char* bytes, std::size_t count, std::uint8_t charset) {
    const char* codec = "windows-1252";
    switch (charset) {
    case 128:
        codec = "Shift_JIS";
        break;
    case 129:
        codec = "EUC-KR";
        break;
    case 134:
        codec = "GBK";
        break;
    case 136:
        codec = "Big5";
        break;
    case 161:
        codec = "windows-1253";
        break;
    case 162:
        codec = "windows-1254";
        break;
    case 177:
        codec = "windows-1255";
        break;
    case 178:
        codec = "windows-1256";
        break;
    case 186:
        codec = "windows-1257";
        break;
    case 204:
        codec = "windows-1251";
        break;
    case 238:
        codec = "windows-1250";
        break;
    default:
        break;
    }
    const QByteArrayView view(bytes, static_cast<qsizetype>(count));
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) return QString::fromLatin1(view);
    return decoder.decode(view);
}

void MetafileCanvas::textOut(QPointF reference, const QString& fullText, std::uint32_t options,
                             const std::optional<QRectF>& rect,
                             const std::vector<double>& advances) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || !drawable(t)) return;
    const QString text = fullText.left(kMaxTextLength);
    if (!charge(4 * static_cast<std::size_t>(text.size()))) return;

    const bool updateCp = (m_state.textAlign & gdi::kAlignUpdateCp) != 0;
    const QPointF anchor = t.map(updateCp ? m_state.current : reference);
    if (!saneBounds(QRectF(anchor, anchor))) return;
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());

    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (rect) {
        const QRectF box = t.mapRect(boxOf(*rect));
        if (saneBounds(box)) {
            m_painter->setWorldTransform(QTransform());
            if ((options & gdi::kTextOpaque) && chargeArea(box))
                m_painter->fillRect(box, m_state.bkColour);
            if (options & gdi::kTextClipped) m_painter->setClipRect(box, Qt::IntersectClip);
        }
    }

    const MetaFont& f = m_state.font;
    // Only faces installed here are asked for by name: every unknown name
    // costs the font system a lookup it keeps for good, and a file can name
    // any number of them.
    QFont font(!f.face.isEmpty() && QFontDatabase::hasFamily(f.face)
                   ? f.face
                   : QStringLiteral("Sans Serif"));
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    // A negative height is the characters' own height (the em); a positive
    // one the cell, leading included; zero asks for the default size.
    double pixels = f.height == 0 ? 16 : std::abs(static_cast<double>(f.height)) * sy;
    if (f.height > 0) {
        font.setPixelSize(100);
        const QFontMetricsF probe(font);
        const double cell = probe.ascent() + probe.descent();
        if (cell > 0) pixels = pixels * 100 / cell;
    }
    if (!(pixels >= 1) || text.isEmpty()) {
        m_painter->restore();
        return;
    }
    font.setPixelSize(static_cast<int>(std::lround(std::min(pixels, kMaxFontPixels))));
    const QFontMetricsF metrics(font);

    // Advances are logical units along the text's direction.
    double width = 0;
    const bool useAdvances = advances.size() >= static_cast<std::size_t>(text.size());
    if (useAdvances) {
        for (qsizetype i = 0; i < text.size(); ++i)
            width += advances[i] * sx;
    } else {
        width = metrics.horizontalAdvance(text);
    }

    double x = 0;
    switch (m_state.textAlign & gdi::kAlignHorizontalMask) {
    case gdi::kAlignRight:
        x = -width;
        break;
    case gdi::kAlignCenter:
        x = -width / 2;
        break;
    default:
        break;
    }
    double baseline = metrics.ascent();
    switch (m_state.textAlign & gdi::kAlignVerticalMask) {
    case gdi::kAlignBaseline:
        baseline = 0;
        break;
    case gdi::kAlignBottom:
        baseline = -metrics.descent();
        break;
    default:
        break;
    }

    QTransform placement;
    placement.translate(anchor.x(), anchor.y());
    placement.rotate(-f.escapement / 10.0);
    const QRectF textBox(x, baseline - metrics.ascent(), width,
                         metrics.ascent() + metrics.descent());
    // Large characters are filled as outlines over their whole square,
    // whether or not it is seen; then the box is painted.
    const double outlines = double(text.size()) * font.pixelSize() * font.pixelSize();
    if (!spendPainting(outlines) || !chargeArea(placement.mapRect(textBox))) {
        m_painter->restore();
        return;
    }
    m_painter->setWorldTransform(placement);
    if (m_state.bkMode == gdi::kBkOpaque && !(options & gdi::kTextOpaque))
        m_painter->fillRect(
            QRectF(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
            m_state.bkColour);
    m_painter->setFont(font);
    m_painter->setPen(m_state.textColour);
    if (useAdvances) {
        double at = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair draws as one character at the first advance.
            qsizetype length = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                length = 2;
            m_painter->drawText(QPointF(at, baseline), text.mid(i, length));
            for (qsizetype k = 0; k < length; ++k)
                at += advances[i + k] * sx;
            i += length - 1;
        }
    } else {
        m_painter->drawText(QPointF(x, baseline), text);
    }
    m_painter->restore();

    if (updateCp && sx > 0) {
        const double angle = -f.escapement / 10.0 * M_PI / 180;
        const QPointF end = anchor + QPointF(std::cos(angle), std::sin(angle)) * width;
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (invertible) m_state.current = back.map(end);
    }
}
