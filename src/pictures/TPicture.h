#pragma once
// TPicture, the picture an image control holds, and TGraphic, the kinds of
// picture it can hold (a bitmap now; icons and metafiles come from files).

#include "imaging/TBitmap.h"

#include <QImage>

#include <memory>

class QPainter;

// One kind of picture: it knows its natural size and draws itself there.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Draws the picture at its natural size with its top-left pixel at (0, 0).
    virtual void draw(QPainter& painter) const = 0;
};

// A bitmap held by a picture: its own copy of a working image.
class BitmapGraphic final : public TGraphic {
public:
    explicit BitmapGraphic(TBitmap bitmap);

    int width() const override { return m_bitmap.width(); }
    int height() const override { return m_bitmap.height(); }
    void draw(QPainter& painter) const override;

    const TBitmap& bitmap() const { return m_bitmap; }
    // Hands the bitmap over; the graphic is empty afterwards.
    TBitmap takeBitmap();

private:
    TBitmap m_bitmap;
    QImage m_view; // wraps m_bitmap's pixels for drawing, no copy
};

class TPicture {
public:
    // The graphic held, or nullptr when the picture holds nothing.
    const TGraphic* graphic() const { return m_graphic.get(); }
    void setGraphic(std::unique_ptr<TGraphic> graphic) { m_graphic = std::move(graphic); }
    void clear() { m_graphic.reset(); }

    // The picture becomes an independent copy of the image (or takes over an
    // image handed over as a temporary, without a copy).
    void assign(TBitmap bitmap);

    // The bitmap held, or nullptr when the picture holds another kind or nothing.
    const TBitmap* bitmap() const;

    int width() const { return m_graphic ? m_graphic->width() : 0; }
    int height() const { return m_graphic ? m_graphic->height() : 0; }

private:
    friend void copyFromPicture(TBitmap& target, TPicture&& picture);
    std::unique_ptr<TGraphic> m_graphic;
};

// Copies the picture's bitmap into the target. A picture that holds another
// kind of graphic, or nothing, raises EConvertError "Cannot assign a TPicture
// to a TBitmap" and leaves the target as it was.
void copyFromPicture(TBitmap& target, const TPicture& picture);
// The same for a picture that is not needed afterwards: its bitmap is moved
// into the target, not copied (a large picture then never exists twice).
void copyFromPicture(TBitmap& target, TPicture&& picture);
