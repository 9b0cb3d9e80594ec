#pragma once
// Made faces for the head score tests: flat colours, ellipses, and a frontal
// head as the face score sees one.

#include "imaging/TBitmap.h"

#include <cstdint>

namespace facepictures {

struct Rgb {
    std::uint8_t r, g, b;
};

inline void paint(TBitmap& picture, int x, int y, Rgb c) {
    std::uint8_t* p = picture.row(y) + 3 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

inline void fill(TBitmap& picture, Rgb c) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            paint(picture, x, y, c);
}

// Paints the ellipse of semi-axes a, b centred on (cx, cy).
inline void ellipse(TBitmap& picture, double cx, double cy, double a, double b, Rgb c) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const double u = (x - cx) / a, v = (y - cy) / b;
            if (u * u + v * v <= 1) paint(picture, x, y, c);
        }
}

// A frontal head as the face score sees one: a light oval round the head
// (1.3 times the face's semi-axes, its centre half a face height above the
// face's: the hair and brow the face score looks past), two dark eyes on a
// line just above the oval's middle, a dark mouth below. The face, the ring
// the face score answers with, lies at (cx, cy) with half-width r and
// half-height 1.2 r.
struct HeadOval {
    double cx, cy, a, b;
};
inline HeadOval headOval(int cx, int cy, int r) {
    return {double(cx), cy - 0.5 * 1.2 * r, 1.3 * r, 1.3 * 1.2 * r};
}
inline void drawFace(TBitmap& picture, int cx, int cy, int r, Rgb skin) {
    const auto [ox, oy, a, b] = headOval(cx, cy, r);
    ellipse(picture, ox, oy, a, b, skin);
    const double eyes = oy - b / 12;
    const Rgb dark{40, 30, 30};
    ellipse(picture, cx - 0.42 * a, eyes, 0.16 * a, 0.08 * b, dark);
    ellipse(picture, cx + 0.42 * a, eyes, 0.16 * a, 0.08 * b, dark);
    ellipse(picture, cx, eyes + 0.583 * b, 0.3 * a, 0.06 * b, {90, 50, 50});
}

inline constexpr Rgb kGreyBackground{60, 60, 60};
inline constexpr Rgb kGreyFace{190, 190, 190};
inline constexpr Rgb kSkin{215, 160, 130};
inline constexpr Rgb kBlue{40, 60, 150};

inline TBitmap facePicture(int width, int height, int cx, int cy, int r, Rgb face, Rgb background) {
    TBitmap picture(width, height);
    fill(picture, background);
    drawFace(picture, cx, cy, r, face);
    return picture;
}

} // namespace facepictures
