// The network's geometry beside the network itself: the pyramid a picture is
// looked at on and the merging of overlapping boxes. Built into the program
// and into the network library alike, since both need it and neither links
// the other.
#include "detectors/FaceNetwork.h"

#include <algorithm>

namespace detectors {

namespace {
// A full-HD frame, 1920 × 1080, is looked at in its own pixels.
constexpr double kMostLevelPixels = double(1 << 21);
} // namespace

std::vector<double> pyramidScales(int width, int height, int inputSide) {
    std::vector<double> scales;
    if (width <= 0 || height <= 0) return scales;
    // The finest level is at most kMostLevelPixels: the network's buffers
    // grow with the pixels it is given (some hundred bytes a pixel), and a
    // face a few pixels wide in a photo that large is below what it finds.
    double scale = 1.0;
    while (double(width) * double(height) * scale * scale > kMostLevelPixels)
        scale /= 2;
    scales.push_back(scale);
    while (double(std::max(width, height)) * scale > std::max(inputSide, kCoarsestStride)) {
        scale /= 2;
        scales.push_back(scale);
    }
    return scales;
}

float overlapOf(const NetworkFace& a, const NetworkFace& b) {
    const float ix = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float iy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (!(ix > 0 && iy > 0)) return 0;
    const float common = ix * iy;
    const float all = a.width * a.height + b.width * b.height - common;
    return all > 0 ? common / all : 0;
}

std::vector<NetworkFace> suppressed(std::vector<NetworkFace> faces, float overlap, int top) {
    // Best first; equal confidences keep the network's order (finer stride,
    // upper row, left column), so the result does not depend on the sort.
    std::stable_sort(faces.begin(), faces.end(), [](const NetworkFace& a, const NetworkFace& b) {
        return a.confidence > b.confidence;
    });
    std::vector<NetworkFace> kept;
    const std::size_t most = std::size_t(std::max(top, 1));
    for (const NetworkFace& f : faces) {
        if (kept.size() >= most) break;
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const NetworkFace& k) { return overlapOf(k, f) > overlap; }))
            kept.push_back(f);
    }
    return kept;
}

} // namespace detectors
