// The network library (a plugin opened on first use, NetworkLibrary in
// FaceNetwork.h): YuNet run through OpenCV's DNN module. The only code of the
// program that links OpenCV.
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

// YuNet's heads: one per stride, each cell of a stride's grid giving a class
// score, an objectness, a box (centre offset in cells, log size in strides)
// and five landmarks (offsets in cells).
constexpr int kStrides[] = {8, 16, 32};
constexpr int kCoarsest = kCoarsestStride;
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

struct Net {
    cv::dnn::Net net;
    std::vector<std::string> outputNames;
    // outputIndex[stride][head]: where each head's output lies in outputNames.
    int outputIndex[3][kHeads] = {};
    cv::Mat blob;
    std::vector<cv::Mat> outputs;
};

class OpenCvFaceNetwork final : public FaceNetworkEngine {
public:
    OpenCvFaceNetwork(const std::filesystem::path& modelFile, int inputSide);
    std::vector<NetworkFace> faces(const TBitmap& picture, const FaceQuery& query,
                                   FaceConfidenceMap* map) override;

private:
    std::filesystem::path m_modelFile;
    int m_inputSide;
    std::unique_ptr<Net> m_net;
};

OpenCvFaceNetwork::OpenCvFaceNetwork(const std::filesystem::path& modelFile, int inputSide)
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
        faces(TBitmap(kCoarsest * 2, kCoarsest), {1.0f, 1}, nullptr);
    } catch (const EFaceModelError&) {
        throw;
    } catch (const cv::Exception& e) {
        throw EFaceModelError(formatMessage(messages::kModelDamaged, {name, e.err}));
    }
}

std::vector<NetworkFace> OpenCvFaceNetwork::faces(const TBitmap& picture, const FaceQuery& query,
                                                  FaceConfidenceMap* map) {
    std::vector<NetworkFace> found;
    if (picture.empty()) return found;
    const cv::Mat whole(picture.height(), picture.width(), CV_8UC3,
                        const_cast<std::uint8_t*>(picture.bits()), picture.stride());
    Net& n = *m_net;
    const std::vector<double> scales =
        pyramidScales(picture.width(), picture.height(), m_inputSide);
    if (map && !scales.empty()) {
        // The finest grid: stride 8 at the finest level, whose scale is a power
        // of ½, so a cell is a whole number of picture pixels.
        map->cell = int(std::lround(kStrides[0] / scales.front()));
        map->width = (picture.width() + map->cell - 1) / map->cell;
        map->height = (picture.height() + map->cell - 1) / map->cell;
        map->values.assign(std::size_t(map->width) * std::size_t(map->height), 0.0f);
    }
    for (const double scale : scales) {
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
            if (map && !map->empty()) {
                // A cell of this stride and level covers `span` cells of the
                // map's on a side (a power of 2: strides and scales are).
                const int span =
                    std::max(1, int(std::lround(double(stride) / scale / double(map->cell))));
                for (int j = 0; j < map->height; ++j)
                    for (int i = 0; i < map->width; ++i) {
                        const int r = j / span, c = i / span;
                        if (r >= rows || c >= cols) continue;
                        const std::size_t k = std::size_t(r) * std::size_t(cols) + std::size_t(c);
                        const float v = std::sqrt(std::clamp(heads[kCls][k], 0.0f, 1.0f) *
                                                  std::clamp(heads[kObj][k], 0.0f, 1.0f));
                        float& cell =
                            map->values[std::size_t(j) * std::size_t(map->width) + std::size_t(i)];
                        // NaN fails the comparison and leaves the cell as it was.
                        if (v > cell) cell = v;
                    }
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
                    f.classScore = cls;
                    f.objectness = obj;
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

std::unique_ptr<FaceNetworkEngine> openNetwork(const std::filesystem::path& modelFile,
                                               int inputSide) {
    return std::make_unique<OpenCvFaceNetwork>(modelFile, inputSide);
}

constexpr NetworkLibraryEntry kEntry = {kNetworkLibraryVersion, sizeof(NetworkFace),
                                        sizeof(TBitmap), openNetwork};

} // namespace

} // namespace detectors

extern "C" __attribute__((visibility("default"))) const detectors::NetworkLibraryEntry*
quorvaneNetworkLibrary() {
    return &detectors::kEntry;
}
