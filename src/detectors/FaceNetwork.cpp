#include "detectors/FaceNetwork.h"

// OpenCV 4's headers mix enumeration types in arithmetic, which C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace detectors {

namespace {

// The published face networks are a few hundred kilobytes; a file far larger
// is no face model, and reading it whole would cost its size in memory.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t(64) << 20;

// A full-HD frame, 1920 × 1080, is looked at in its own pixels.
constexpr double kMostLevelPixels = double(1 << 21);

// YuNet's heads: one per stride, each cell of a stride's grid giving a class
// score, an objectness, a box (centre offset in cells, log size in strides)
// and five landmarks (offsets in cells).
constexpr int kStrides[] = {8, 16, 32};
constexpr int kCoarsest = 32;
enum Head { kCls, kObj, kBox, kLandmarks, kHeads };
constexpr const char* kHeadNames[] = {"cls", "obj", "bbox", "kps"};
constexpr int kHeadWidths[] = {1, 1, 4, 10};

std::string text(std::uintmax_t n) {
    return std::to_string(n);
}

std::string pathText(const std::filesystem::path& p) {
    return p.string();
}

int roundUp(int n, int step) {
    return (n + step - 1) / step * step;
}

} // namespace

struct FaceNetwork::Net {
    cv::dnn::Net net;
    std::vector<std::string> outputNames;
    // outputIndex[stride][head]: where each head's output lies in outputNames.
    int outputIndex[3][kHeads] = {};
    cv::Mat blob;
    std::vector<cv::Mat> outputs;
};

FaceNetwork::FaceNetwork(const std::filesystem::path& modelFile, int inputSide)
    : m_modelFile(modelFile), m_inputSide(std::max(inputSide, kCoarsest)),
      m_net(std::make_unique<Net>()) {
    const std::string name = pathText(modelFile);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(modelFile, error);
    if (error)
        throw EFaceModelError(formatMessage(messages::kModelMissing, {name, error.message()}));
    if (size > kMaxModelBytes)
        throw EFaceModelError(
            formatMessage(messages::kModelTooLarge, {name, text(size), text(kMaxModelBytes)}));
    std::ifstream in(modelFile, std::ios::binary);
    std::vector<uchar> bytes(std::size_t(size), 0);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw EFaceModelError(formatMessage(messages::kModelMissing, {name, "it cannot be read"}));
    if (bytes.empty())
        throw EFaceModelError(formatMessage(messages::kModelDamaged, {name, "the file is empty"}));

    try {
        m_net->net =
            cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const cv::Exception& e) {
        throw EFaceModelError(formatMessage(messages::kModelDamaged, {name, e.err}));
    }
    if (m_net->net.empty())
        throw EFaceModelError(formatMessage(messages::kModelDamaged, {name, "it holds no layers"}));
    m_net->outputNames = m_net->net.getUnconnectedOutLayersNames();
    for (int s = 0; s < 3; ++s)
        for (int h = 0; h < kHeads; ++h) {
            const std::string wanted =
                std::string(kHeadNames[h]) + "_" + std::to_string(kStrides[s]);
            const auto it = std::find(m_net->outputNames.begin(), m_net->outputNames.end(), wanted);
            if (it == m_net->outputNames.end())
                throw EFaceModelError(
                    formatMessage(messages::kModelNotYuNet, {name, "it has no output " + wanted}));
            m_net->outputIndex[s][h] = int(it - m_net->outputNames.begin());
        }
    // One run on a small grey picture: a network that parses but cannot run,
    // or gives outputs of other shapes, is refused here rather than on the
    // first picture.
    try {
        faces(TBitmap(kCoarsest * 2, kCoarsest), {1.0f, 1});
    } catch (const EFaceModelError&) {
        throw;
    } catch (const cv::Exception& e) {
        throw EFaceModelError(formatMessage(messages::kModelDamaged, {name, e.err}));
    }
}

FaceNetwork::~FaceNetwork() = default;
FaceNetwork::FaceNetwork(FaceNetwork&&) noexcept = default;
FaceNetwork& FaceNetwork::operator=(FaceNetwork&&) noexcept = default;

std::vector<double> FaceNetwork::pyramid(int width, int height) const {
    std::vector<double> scales;
    if (width <= 0 || height <= 0) return scales;
    // The finest level is at most kMostLevelPixels: the network's buffers
    // grow with the pixels it is given (some hundred bytes a pixel), and a
    // face a few pixels wide in a photo that large is below what it finds.
    double scale = 1.0;
    while (double(width) * double(height) * scale * scale > kMostLevelPixels)
        scale /= 2;
    scales.push_back(scale);
    while (double(std::max(width, height)) * scale > m_inputSide) {
        scale /= 2;
        scales.push_back(scale);
    }
    return scales;
}

std::vector<NetworkFace> FaceNetwork::faces(const TBitmap& picture, const FaceQuery& query) {
    std::vector<NetworkFace> found;
    if (picture.empty()) return found;
    const cv::Mat whole(picture.height(), picture.width(), CV_8UC3,
                        const_cast<std::uint8_t*>(picture.bits()), picture.stride());
    Net& n = *m_net;
    for (const double scale : pyramid(picture.width(), picture.height())) {
        cv::Mat level = whole;
        if (scale < 1.0) {
            const int w = std::max(1, int(std::lround(picture.width() * scale)));
            const int h = std::max(1, int(std::lround(picture.height() * scale)));
            cv::resize(whole, level, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        }
        // The network's input: planes of blue, green and red, 0 … 255 as they
        // are, the picture at the top left and zeros to the next multiple of
        // the coarsest stride (as the network was trained, padded with black).
        const int padW = roundUp(level.cols, kCoarsest);
        const int padH = roundUp(level.rows, kCoarsest);
        const int dims[] = {1, 3, padH, padW};
        n.blob.create(4, dims, CV_32F);
        n.blob.setTo(0);
        const std::size_t plane = std::size_t(padW) * std::size_t(padH);
        float* planes = n.blob.ptr<float>();
        for (int y = 0; y < level.rows; ++y) {
            const std::uint8_t* in = level.ptr<std::uint8_t>(y);
            float* b = planes + std::size_t(y) * std::size_t(padW);
            float* g = b + plane;
            float* r = g + plane;
            for (int x = 0; x < level.cols; ++x) {
                b[x] = in[3 * x];
                g[x] = in[3 * x + 1];
                r[x] = in[3 * x + 2];
            }
        }
        n.net.setInput(n.blob);
        n.net.forward(n.outputs, n.outputNames);

        const float back = float(1.0 / scale);
        for (int s = 0; s < 3; ++s) {
            const int stride = kStrides[s];
            const int cols = padW / stride, rows = padH / stride;
            const float* heads[kHeads];
            for (int h = 0; h < kHeads; ++h) {
                const cv::Mat& out = n.outputs[std::size_t(n.outputIndex[s][h])];
                if (!out.isContinuous() || out.type() != CV_32F ||
                    out.total() != std::size_t(cols) * std::size_t(rows) * kHeadWidths[h])
                    throw EFaceModelError(formatMessage(
                        messages::kModelNotYuNet,
                        {pathText(m_modelFile),
                         "its output " + n.outputNames[std::size_t(n.outputIndex[s][h])] + " has " +
                             text(out.total()) + " values, not " +
                             text(std::uintmax_t(cols) * std::uintmax_t(rows) *
                                  std::uintmax_t(kHeadWidths[h]))}));
                heads[h] = out.ptr<float>();
            }
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
                    const float cls = std::clamp(heads[kCls][i], 0.0f, 1.0f);
                    const float obj = std::clamp(heads[kObj][i], 0.0f, 1.0f);
                    const float confidence = std::sqrt(cls * obj);
                    // NaN fails the comparison and is left out with the rest.
                    if (!(confidence >= query.minConfidence)) continue;
                    const float* box = heads[kBox] + 4 * i;
                    const float cx = (float(c) + box[0]) * float(stride);
                    const float cy = (float(r) + box[1]) * float(stride);
                    // Sizes are capped at the padded input's: a cell's log size
                    // beyond that is no face the network saw.
                    const float w = std::exp(std::min(box[2], 8.0f)) * float(stride);
                    const float h = std::exp(std::min(box[3], 8.0f)) * float(stride);
                    // A face whose centre lies in the padding is none of the picture's.
                    if (!(cx >= 0 && cy >= 0 && cx < float(level.cols) && cy < float(level.rows)))
                        continue;
                    NetworkFace f;
                    f.x = (cx - w / 2) * back;
                    f.y = (cy - h / 2) * back;
                    f.width = w * back;
                    f.height = h * back;
                    f.confidence = confidence;
                    const float* marks = heads[kLandmarks] + 10 * i;
                    for (int k = 0; k < 5; ++k) {
                        f.landmarks[std::size_t(2 * k)] =
                            (float(c) + marks[2 * k]) * float(stride) * back;
                        f.landmarks[std::size_t(2 * k + 1)] =
                            (float(r) + marks[2 * k + 1]) * float(stride) * back;
                    }
                    found.push_back(f);
                }
        }
    }
    return suppressed(std::move(found), kOverlap, query.top);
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

std::filesystem::path shippedModelPath() {
    const std::filesystem::path relative =
        std::filesystem::path("quorvane") / "models" / std::string(kShippedModel);
    std::vector<std::filesystem::path> places;
    std::error_code error;
    // The running program's own place: an installed tree moved as a whole
    // (a package unpacked elsewhere) still finds its data beside it.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        places.push_back(program.parent_path().parent_path() / QUORVANE_DATA_DIR_NAME / relative);
    const std::filesystem::path installed =
        std::filesystem::path(QUORVANE_INSTALLED_DATA_DIR) / relative;
    places.push_back(installed);
    places.push_back(std::filesystem::path(QUORVANE_SOURCE_MODEL_DIR) / std::string(kShippedModel));
    for (const std::filesystem::path& p : places)
        if (std::filesystem::is_regular_file(p, error)) return p;
    return installed;
}

} // namespace detectors
