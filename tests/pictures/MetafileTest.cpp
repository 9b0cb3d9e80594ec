#include "pictures/TMetafile.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Fontconfig keeps what it allocates for the fonts text records ask for until
// the process ends, and Qt never releases it: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kData = QStringLiteral(QUORVANE_TEST_DATA "/metafile/");

// Fonts and text drawing need a GUI application object. It lives until the
// process ends: destroying it among the exit handlers, after Qt's own
// statics, crashes.
void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "pictures_tests";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static QGuiApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QGuiApplication(argc, argv);
}

Bytes readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

std::unique_ptr<TMetafile> load(const Bytes& bytes) {
    return readMetafile(bytes);
}

QImage render(const TMetafile& picture, QSize size = {}, const QTransform& transform = {}) {
    ensureGuiApp();
    if (!size.isValid()) size = QSize(picture.width(), picture.height());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(transform);
    picture.draw(painter);
    painter.end();
    return image;
}

int countNonWhite(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++count;
    return count;
}

// The share of pixels whose channels differ by more than a small amount.
double differingShare(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                std::abs(qBlue(p) - qBlue(q)) > 64)
                ++differing;
        }
    return double(differing) / (a.width() * a.height());
}

void expectRefused(const Bytes& bytes, const std::string& what) {
    try {
        load(bytes);
        ADD_FAILURE() << what << " was accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), "Metafile is not valid") << what;
    }
}

// --- Building small metafiles record by record

void put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::int64_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An enhanced metafile whose frame is one inch square on a reference device
// of 96 pixels per inch: device pixels land on picture pixels one to one.
struct EmfBuilder {
    Bytes records;
    void record(std::uint32_t type, const std::vector<std::int64_t>& fields) {
        put32(records, type);
        put32(records, 8 + 4 * static_cast<std::int64_t>(fields.size()));
        for (auto f : fields)
            put32(records, f);
    }
    void raw(std::uint32_t type, const Bytes& body) {
        put32(records, type);
        put32(records, 8 + static_cast<std::int64_t>(body.size()));
        records.insert(records.end(), body.begin(), body.end());
    }
    Bytes bytes() const {
        Bytes b;
        put32(b, 1);
        put32(b, 88);
        for (int v : {0, 0, 95, 95})
            put32(b, v); // bounds, device pixels
        for (int v : {0, 0, 2540, 2540})
            put32(b, v); // frame, 0.01 mm
        put32(b, 0x464D4520);
        put32(b, 0x10000);
        put32(b, 0); // bytes, filled below
        put32(b, 0);
        put16(b, 8);
        put16(b, 0);
        for (int v : {0, 0, 0})
            put32(b, v); // description, palette
        for (int v : {960, 960, 254, 254})
            put32(b, v); // device pixels, millimetres
        b.insert(b.end(), records.begin(), records.end());
        put32(b, 14); // end of file
        put32(b, 20);
        for (int v : {0, 16, 20})
            put32(b, v);
        const auto total = b.size();
        for (int i = 0; i < 4; ++i)
            b[48 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        return b;
    }
};

// A Windows metafile, placeable (box in logical units at unitsPerInch) or
// plain.
struct WmfBuilder {
    Bytes records;
    void record(std::uint16_t function, const std::vector<int>& words) {
        put32(records, 3 + static_cast<std::int64_t>(words.size()));
        put16(records, function);
        for (int w : words)
            put16(records, w);
    }
    Bytes bytes(bool placeable, int right = 100, int bottom = 100, int unitsPerInch = 96) const {
        Bytes b;
        if (placeable) {
            put32(b, 0x9AC6CDD7);
            put16(b, 0);
            for (int v : {0, 0, right, bottom})
                put16(b, v);
            put16(b, unitsPerInch);
            put32(b, 0);
            put16(b, 0);
        }
        put16(b, 1);
        put16(b, 9);
        put16(b, 0x300);
        put32(b, 9 + static_cast<std::int64_t>(records.size() / 2) + 3);
        put16(b, 4);
        put32(b, 0);
        put16(b, 0);
        b.insert(b.end(), records.begin(), records.end());
        put32(b, 3); // end of file
        put16(b, 0);
        return b;
    }
};

// A bottom-up 24-bit bitmap of 2×2: bottom row blue, green; top row red, white.
void putDib2x2(Bytes& b) {
    put32(b, 40);
    put32(b, 2);
    put32(b, 2);
    put16(b, 1);
    put16(b, 24);
    for (int v : {0, 0, 0, 0, 0, 0})
        put32(b, v);
    for (int v : {0xFF, 0, 0, 0, 0xFF, 0, 0, 0})
        b.push_back(static_cast<std::uint8_t>(v));
    for (int v : {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})
        b.push_back(static_cast<std::uint8_t>(v));
}

// --- Real files

TEST(Metafile, EveryMalformedFileIsRefusedAsNotValid) {
    int files = 0;
    for (const char* format : {"emf", "wmf"}) {
        const QDir dir(kData + format + "/malformed");
        for (const QString& name : dir.entryList(QDir::Files)) {
            expectRefused(readFile(dir.filePath(name)), name.toStdString());
            ++files;
        }
    }
    EXPECT_EQ(files, 12);
}

struct ValidCase {
    const char* path;
    TMetafile::Format format;
    int width, height;
};

TEST(Metafile, EveryValidFileLoadsAtItsNaturalSizeAndDraws) {
    using F = TMetafile::Format;
    // EMF: the frame (0.01 mm) at 96 pixels per inch; placeable WMF: the
    // box at its units per inch, at 96 pixels per inch.
    const ValidCase cases[] = {
        {"emf/valid/dotnet-milkmateya01.emf", F::Emf, 755, 1071},
        {"emf/valid/lo-astronaut_320x240.emf", F::Emf, 718, 1047},
        {"emf/valid/lo-gradient.emf", F::Emf, 236, 236},
        {"emf/valid/lo-head_ellipse.emf", F::Emf, 298, 218},
        {"emf/valid/lo-shapes_text.emf", F::Emf, 372, 272},
        {"emf/valid/pillow-drawing.emf", F::Emf, 110, 110},
        {"emf/valid/poi-SimpleEMF_windows.emf", F::Emf, 82, 61},
        {"emf/valid/poi-wrench.emf", F::Emf, 224, 136},
        {"wmf/valid/dotnet-telescope_01.wmf", F::Wmf, 490, 654},
        {"wmf/valid/lo-astronaut_320x240.wmf", F::Wmf, 718, 1047},
        {"wmf/valid/lo-gradient.wmf", F::Wmf, 236, 236},
        {"wmf/valid/lo-head_ellipse.wmf", F::Wmf, 298, 218},
        {"wmf/valid/lo-shapes_text.wmf", F::Wmf, 373, 273},
        {"wmf/valid/pillow-drawing.wmf", F::Wmf, 110, 110},
        {"wmf/valid/poi-santa.wmf", F::Wmf, 181, 194},
        // No window: the box of what it draws, one unit a pixel.
        {"wmf/valid/synth-plain-without-window.wmf", F::Wmf, 200, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto picture = load(readFile(kData + c.path));
        EXPECT_EQ(picture->format(), c.format);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        // Even the page with a small photo in the middle covers a few
        // thousand pixels.
        EXPECT_GT(countNonWhite(render(*picture)), 1000);
    }
}

TEST(Metafile, PillowEmfDrawingMatchesItsReference) {
    const QImage reference(kData + "pillow-drawing_emf_ref.png");
    ASSERT_FALSE(reference.isNull());
    const auto picture = load(readFile(kData + "emf/valid/pillow-drawing.emf"));
    // The reference shows the frame at a larger scale.
    const QTransform scale = QTransform::fromScale(double(reference.width()) / picture->width(),
                                                   double(reference.height()) / picture->height());
    const QImage drawn = render(*picture, reference.size(), scale);
    EXPECT_LT(differingShare(drawn, reference.convertToFormat(QImage::Format_RGB32)), 0.02);
}

TEST(Metafile, PillowWmfDrawingMatchesItsReferenceWhereItsWindowPutsIt) {
    // This drawing's circle (logical 263 to 1587 both ways) reaches past its
    // own window (0 to 1369), which the picture maps onto its 110 pixels, as
    // the window mapping says. The reference was made by a renderer that
    // frames the drawn shapes instead; mapped the same way, the two agree.
    const QImage reference(kData + "pillow-drawing_wmf_ref.png");
    ASSERT_FALSE(reference.isNull());
    const auto picture = load(readFile(kData + "wmf/valid/pillow-drawing.wmf"));
    const double pixelsPerUnit = picture->width() / 1369.0;
    QTransform frameShapes;
    frameShapes.scale(reference.width() / ((1587 - 263) * pixelsPerUnit),
                      reference.height() / ((1587 - 263) * pixelsPerUnit));
    frameShapes.translate(-263 * pixelsPerUnit, -263 * pixelsPerUnit);
    const QImage drawn = render(*picture, reference.size(), frameShapes);
    EXPECT_LT(differingShare(drawn, reference.convertToFormat(QImage::Format_RGB32)), 0.04);

    // At its natural size the circle's centre (logical 925) is at pixel 74.
    const QImage natural = render(*picture);
    EXPECT_EQ(natural.pixel(74, 74) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(natural.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
}

// --- Structure checks

TEST(Metafile, RefusesStructuresThatCannotBeWalked) {
    {
        // A polygon whose point count is far beyond its record.
        EmfBuilder emf;
        emf.record(3, {0, 0, 10, 10, 0x40000000, 1, 2});
        expectRefused(emf.bytes(), "EMF polygon count beyond record");
    }
    {
        EmfBuilder emf;
        emf.record(7, {0, 0, 10, 10, 2, 2, 1, 5, 0, 0, 1, 1}); // counts sum to 6 of 2 points
        expectRefused(emf.bytes(), "EMF poly-polyline counts beyond point count");
    }
    {
        EmfBuilder emf;
        emf.record(42, {0, 0}); // an ellipse without its rectangle
        expectRefused(emf.bytes(), "EMF record shorter than its fields");
    }
    {
        // A stretched bitmap whose bitmap lies past the end of its record.
        EmfBuilder emf;
        emf.record(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 2, 2});
        expectRefused(emf.bytes(), "EMF bitmap past its record");
    }
    {
        EmfBuilder emf;
        emf.record(4, {0, 0, 1, 1, 0});
        Bytes b = emf.bytes();
        b[4] = 90; // the header's size no longer a multiple of 4
        expectRefused(b, "EMF record size not a multiple of 4");
    }
    {
        WmfBuilder wmf;
        wmf.record(0x0324, {30000, 0, 0, 5, 5}); // polygon of 30000 points in 2
        expectRefused(wmf.bytes(true), "WMF polygon count beyond record");
    }
    {
        WmfBuilder wmf;
        wmf.record(0x0521, {200, 0x4141, 0, 0}); // text of 200 bytes in 2
        expectRefused(wmf.bytes(true), "WMF text beyond record");
    }
    {
        WmfBuilder wmf;
        wmf.record(0x0418, {10, 10}); // ellipse without its rectangle
        expectRefused(wmf.bytes(true), "WMF record shorter than its fields");
    }
    {
        WmfBuilder wmf;
        wmf.record(0x0102, {1}); // a mode, but nothing drawn: no size to give
        expectRefused(wmf.bytes(false), "plain WMF without a window that draws nothing");
        wmf.record(0x041B, {10, 10, 0, 0});
        expectRefused(wmf.bytes(true, 100, 100, 0), "placeable WMF with 0 units per inch");
    }
}

TEST(Metafile, SkipsRecordsItDoesNotKnow) {
    EmfBuilder emf;
    emf.record(0x7777, {1, 2, 3});
    emf.record(43, {10, 10, 50, 50}); // rectangle, white brush, black pen
    const auto e = load(emf.bytes());
    EXPECT_EQ(e->width(), 96);
    EXPECT_EQ(render(*e).pixel(10, 30) & 0xFFFFFF, 0u);

    WmfBuilder wmf;
    wmf.record(0x0BAD, {1, 2, 3, 4});
    wmf.record(0x041B, {50, 50, 10, 10});
    const auto w = load(wmf.bytes(true));
    EXPECT_EQ(render(*w).pixel(10, 30) & 0xFFFFFF, 0u);
}

TEST(Metafile, PlainWmfTakesItsSizeFromItsWindowExtent) {
    WmfBuilder wmf;
    wmf.record(0x020C, {30, 40});          // window extent: y 30, x 40
    wmf.record(0x02FC, {0, 0x00FF, 0, 0}); // solid red brush
    wmf.record(0x012D, {0});
    wmf.record(0x041B, {30, 40, 0, 0});
    const auto picture = load(wmf.bytes(false));
    EXPECT_EQ(picture->width(), 40);
    EXPECT_EQ(picture->height(), 30);
    EXPECT_EQ(render(*picture).pixel(20, 15) & 0xFFFFFF, 0xFF0000u);
}

TEST(Metafile, PlainWmfWithoutAWindowIsTheBoxOfWhatItDraws) {
    // A file of an older drawing program: device pixels, no window. Its box
    // (20, 10)-(220, 160) is the picture, its top-left corner at (0, 0).
    const auto file = load(readFile(kData + "wmf/valid/synth-plain-without-window.wmf"));
    const QImage drawn = render(*file);
    EXPECT_EQ(drawn.pixel(5, 5) & 0xFFFFFF, 0x00A000u);    // the green rectangle
    EXPECT_EQ(drawn.pixel(100, 75) & 0xFFFFFF, 0xFF0000u); // the red ellipse's centre
    EXPECT_EQ(drawn.pixel(199, 75) & 0xFFFFFF, 0x000000u); // the rectangle's right edge

    // Its own window origin still moves what it draws; a lone pixel, a text
    // reference point and a bitmap count as drawn too.
    WmfBuilder wmf;
    wmf.record(0x020B, {100, 100});          // window origin (100, 100)
    wmf.record(0x041F, {0xFF, 0, 130, 150}); // red pixel at (150, 130)
    wmf.record(0x0521, {1, 'A', 180, 190});  // "A" at (190, 180)
    const auto plain = load(wmf.bytes(false));
    EXPECT_EQ(plain->width(), 40);
    EXPECT_EQ(plain->height(), 50);
    EXPECT_EQ(render(*plain).pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST(Metafile, MapsTheLogicalWindowOntoThePicture) {
    // Placeable box 0..100 at 96 per inch: 100 × 100 pixels. The records
    // set a window of 200 units with y growing upwards from 200: a filled
    // rectangle over logical (100, 0)-(200, 100) lands in the bottom-right
    // quarter.
    WmfBuilder wmf;
    wmf.record(0x020B, {200, 0});    // window origin y 200, x 0
    wmf.record(0x020C, {-200, 200}); // window extent y -200, x 200
    wmf.record(0x02FC, {0, 0x00FF, 0, 0});
    wmf.record(0x012D, {0});
    wmf.record(0x02FA, {5, 0, 0, 0, 0}); // null pen
    wmf.record(0x012D, {1});
    wmf.record(0x041B, {0, 200, 100, 100});
    const QImage image = render(*load(wmf.bytes(true)));
    EXPECT_EQ(image.pixel(75, 75) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(25, 75) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(75, 25) & 0xFFFFFF, 0xFFFFFFu);

    // The same through an EMF's anisotropic mapping, set inside a saved
    // state: restoring it brings back the plain pixel mapping.
    EmfBuilder emf;
    emf.record(39, {1, 0, 0x0000FF, 0}); // red brush
    emf.record(37, {1});
    emf.record(37, {0x80000008}); // null pen
    emf.record(33, {});           // save
    emf.record(17, {8});          // anisotropic
    emf.record(9, {200, -200});   // window extent
    emf.record(10, {0, 200});     // window origin
    emf.record(11, {96, 96});     // viewport extent
    emf.record(43, {100, 0, 200, 100});
    emf.record(34, {-1}); // restore
    emf.record(43, {0, 0, 10, 10});
    const QImage e = render(*load(emf.bytes()));
    EXPECT_EQ(e.pixel(70, 70) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(e.pixel(25, 70) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(e.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST(Metafile, DrawsEmbeddedBitmapsRightWayUp) {
    // A 2 × 2 bottom-up bitmap stretched over the whole picture.
    Bytes dib;
    putDib2x2(dib);
    EmfBuilder emf;
    Bytes body;
    for (int v : {0, 0, 95, 95, 0, 0, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 96, 96})
        put32(body, v);
    body.insert(body.end(), dib.begin(), dib.end());
    emf.raw(81, body);
    const QImage e = render(*load(emf.bytes()));
    EXPECT_EQ(e.pixel(20, 20) & 0xFFFFFF, 0xFF0000u); // top left red
    EXPECT_EQ(e.pixel(70, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(e.pixel(20, 70) & 0xFFFFFF, 0x0000FFu); // bottom left blue
    EXPECT_EQ(e.pixel(70, 70) & 0xFFFFFF, 0x00FF00u);

    WmfBuilder wmf;
    std::vector<int> words = {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0};
    for (std::size_t i = 0; i < dib.size(); i += 2)
        words.push_back(dib[i] | (dib[i + 1] << 8));
    wmf.record(0x0F43, words);
    const QImage w = render(*load(wmf.bytes(true)));
    EXPECT_EQ(w.pixel(20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(w.pixel(70, 70) & 0xFFFFFF, 0x00FF00u);
}

TEST(Metafile, AbsurdValuesDrawInBoundedTimeWithoutCrashing) {
    // A bitmap claiming 100000 × 100000 pixels is not decoded; a huge dashed
    // pen around a huge ellipse, a font millions of pixels high and a
    // collapsed window are drawn within bounds or not at all.
    Bytes body;
    for (int v : {0, 0, 95, 95, 0, 0, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 96, 96})
        put32(body, v);
    for (std::int64_t v : {40, 100000, 100000})
        put32(body, v);
    put16(body, 1);
    put16(body, 24);
    for (int v : {0, 0, 0, 0, 0, 0})
        put32(body, v);
    for (int i = 0; i < 16; ++i)
        body.push_back(0);
    EmfBuilder emf;
    emf.raw(81, body);
    emf.record(38, {1, 1, 2000000000, 0, 0xFF}); // dashed pen, huge width
    emf.record(37, {1});
    emf.record(42, {-2000000000, -2000000000, 2000000000, 2000000000});
    emf.record(38, {2, 1, 1, 0, 0xFF}); // dashed, thin
    emf.record(37, {2});
    emf.record(42, {-2000000000, -2000000000, 2000000000, 2000000000});
    emf.record(35, {0x7F800000, 0, 0, 0x7F800000, 0, 0}); // infinite world transform
    emf.record(54, {1, 1});
    emf.record(9, {0, 0}); // zero window extent, refused
    Bytes font;
    put32(font, 3);
    put32(font, -2000000000);
    for (int i = 0; i < 88; ++i)
        font.push_back(0);
    emf.raw(82, font);
    emf.record(37, {3});
    Bytes text;
    for (int v : {0, 0, 0, 0, 1, 0, 0, 10, 10, 4, 76, 0, 0, 0, 0, 0, 0})
        put32(text, v);
    for (char c : std::string("Text"))
        put16(text, c);
    emf.raw(84, text);
    const auto picture = load(emf.bytes());
    render(*picture);
    render(*picture, QSize(2000, 2000), QTransform::fromScale(20, 20));
}

// A file claims its size in a few bytes: the picture keeps the size it
// claims, and drawing it in place onto a small surface costs what that
// surface can show.
TEST(Metafile, OversizedPicturesKeepTheirSizeAndDrawInPlace) {
    const struct {
        const char* path;
        int side;
    } cases[] = {
        {"oversized/placeable-box-65534-units-at-157-per-inch.wmf", 40072},
        {"oversized/frame-20000-pixels-a-side.emf", 20000},
        {"oversized/frame-2-pow-20-pixels-a-side.emf", 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto picture = load(readFile(kData + c.path));
        EXPECT_EQ(picture->width(), c.side);
        EXPECT_EQ(picture->height(), c.side);
        render(*picture, QSize(321, 241));
    }
    // Only the EMF's frame was made larger: its records still draw the red
    // circle at its own size in the top-left corner, where the control shows it.
    const auto emf = load(readFile(kData + "oversized/frame-20000-pixels-a-side.emf"));
    const QImage corner = render(*emf, QSize(321, 241));
    EXPECT_EQ(corner.pixel(55, 55) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(corner.pixel(300, 200) & 0xFFFFFF, 0xFFFFFFu);
}

// Shapes whose rasterising costs far more than their size says: many long
// edges over the same rows, a thick pen zigzagging across the picture,
// huge characters. Drawing stops once what they paint is spent, and what
// came before stays.
TEST(Metafile, ExpensiveShapesStopWithinThePaintingBudget) {
    // The frame is an inch of 96 device pixels, drawn over 2000 × 2000.
    constexpr int kSide = 2000;
    std::vector<std::int64_t> zigzag = {0, 0, 96, 96, 1000};
    for (int i = 0; i < 1000; ++i) {
        zigzag.push_back(i * 96 / 1000);
        zigzag.push_back(i % 2 ? 0 : 96);
    }
    EmfBuilder emf;
    emf.record(39, {1, 0, 0x0000FF, 0}); // red brush
    emf.record(37, {1});
    emf.record(43, {0, 0, 10, 10}); // a rectangle before, drawn
    for (int i = 0; i < 200; ++i)
        emf.record(3, zigzag);           // polygon of 1000 points over every row
    emf.record(38, {2, 0, 40, 0, 0xFF}); // pen 800 pixels wide
    emf.record(37, {2});
    for (int i = 0; i < 200; ++i)
        emf.record(4, zigzag);
    const auto picture = load(emf.bytes());
    const QImage image =
        render(*picture, QSize(kSide, kSide), QTransform::fromScale(kSide / 96.0, kSide / 96.0));
    EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

} // namespace
