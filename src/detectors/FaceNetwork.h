#pragma once
// A trained face detector run through OpenCV's DNN module: YuNet (a small
// anchor-free network of libfacedetection's, Apache-2.0), given as an ONNX
// file. The network is fully convolutional, so it takes a picture of any size
// padded to a multiple of its coarsest stride; it finds faces from about 10
// pixels up to about the size it was trained on. A picture larger than that
// is looked at on a pyramid: at its own size (small faces keep their pixels)
// and halved until its longer side fits the network's input, so a face that
// fills a large picture is seen at a size the network knows.
//
// The network itself runs in the network library (NetworkLibrary below),
// the only part of the program that links OpenCV.

#include "base/Exceptions.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace detectors {

// A model file that cannot be used: missing, unreadable, too large, damaged,
// or a network without the outputs a face detector of this kind gives. The
// message names the file.
class EFaceModelError : public Exception {
public:
    using Exception::Exception;
};

namespace messages {
inline constexpr std::string_view kModelMissing = "The face model %s cannot be opened: %s";
inline constexpr std::string_view kModelTooLarge =
    "The face model %s is %s bytes; a face model is at most %s bytes";
inline constexpr std::string_view kModelDamaged =
    "The face model %s is damaged or is no network OpenCV can read: %s";
inline constexpr std::string_view kModelNotYuNet =
    "The face model %s is no YuNet face detector: %s";
} // namespace messages

// The model file the program ships: YuNet-n, the larger of the two published
// sizes (76 k parameters against 55 k). On the marked pictures at hand it
// finds more faces than YuNet-s (more of a crowd's, both of two faces more
// often) and claims none where there is none, where YuNet-s claims a few, for
// about a third more time (bench/NetworkHeadBench.cpp). Its file declares the
// input it was trained at, 640 × 640.
inline constexpr std::string_view kShippedModel = "yunet_n_640_640.onnx";

// The shipped model's path: beside the running program's installed data
// (<bin>/../share/quorvane/models), else under the prefix it was built for,
// else in the source tree (a program run from its build tree). When it is in
// none of them, the installed path, so that the message names where it belongs.
std::filesystem::path shippedModelPath();

// One face the network found, in picture pixels (x, y the box's top left).
struct NetworkFace {
    float x = 0, y = 0, width = 0, height = 0;
    // The network's confidence, 0 … 1: √(class score × objectness).
    float confidence = 0;
    // The network's raw outputs it comes from, 0 … 1.
    float classScore = 0, objectness = 0;
    // The five landmarks as (x, y) pairs: the right eye, the left eye (the
    // picture's left and right: the subject's right eye lies on the left), the
    // nose tip, the right and the left corner of the mouth.
    std::array<float, 10> landmarks{};
};

// The network's confidence over a picture, cell by cell, as its raw outputs
// give it before any face is picked: at each cell of the finest grid (stride 8
// of the finest pyramid level) the best √(class score × objectness) of the
// cells of every stride and level that cover it. A face is found where this
// map is high; the map shows what the network saw where it found nothing.
struct FaceConfidenceMap {
    int cell = 0;              // a cell's side in picture pixels (8 / the finest scale)
    int width = 0, height = 0; // cells; together they cover the picture
    std::vector<float> values; // row by row, 0 … 1

    bool empty() const { return values.empty(); }
    // The value of the cell holding picture pixel (x, y); 0 outside the map.
    float at(int x, int y) const {
        if (cell <= 0 || x < 0 || y < 0) return 0;
        const int i = x / cell, j = y / cell;
        if (i >= width || j >= height) return 0;
        return values[std::size_t(j) * std::size_t(width) + std::size_t(i)];
    }
};

// The network's input as the model file declares it (640 for
// yunet_*_640_640.onnx, the size it was trained at): the pyramid halves a
// picture until it fits.
inline constexpr int kDefaultInputSide = 640;

// What a look for faces asks: the least confidence kept and how many faces,
// best first, after overlapping boxes (IoU above kOverlap) were merged into
// the best of them.
struct FaceQuery {
    float minConfidence = 0.6f;
    int top = 1;
};
inline constexpr float kOverlap = 0.3f;

// The coarsest stride of the network's heads: its input is padded to a
// multiple of it.
inline constexpr int kCoarsestStride = 32;

// The scales a picture is looked at for a network of this input side: 1 (or
// the largest power of ½ that brings the picture to at most 2^21 pixels, a
// full-HD frame's size), then halved until the longer side fits the input.
std::vector<double> pyramidScales(int width, int height, int inputSide);

// A network as the network library runs it (OpenCvFaceNetwork.cpp): the
// faces of a picture, best first, and with `map` its confidence map.
// Running it changes its buffers, so one object serves one thread at a time.
class FaceNetworkEngine {
public:
    virtual ~FaceNetworkEngine() = default;
    virtual std::vector<NetworkFace> faces(const TBitmap& picture, const FaceQuery& query,
                                           FaceConfidenceMap* map) = 0;
};

// The network library, the only code of the program that links OpenCV, is a
// plugin opened when a network is first made, so that the commands that run
// none start without OpenCV and what it brings. Its one entry point, found by
// name, gives this table; the version and sizes guard against a library of
// another build, whose types would not be these.
struct NetworkLibraryEntry {
    int version;
    std::size_t faceSize;   // sizeof(NetworkFace)
    std::size_t bitmapSize; // sizeof(TBitmap)
    // Reads, parses and tries the model: EFaceModelError naming the file.
    std::unique_ptr<FaceNetworkEngine> (*open)(const std::filesystem::path& modelFile,
                                               int inputSide);
};
inline constexpr int kNetworkLibraryVersion = 2;
inline constexpr const char* kNetworkLibraryEntryName = "quorvaneNetworkLibrary";
// The library's file name (src/detectors/CMakeLists.txt).
inline constexpr std::string_view kNetworkLibraryFile = "quorvane-network.so";

// The network library cannot be used: missing, not a library, or one of
// another build. The message names the file.
class ENetworkLibraryError : public EFaceModelError {
public:
    using EFaceModelError::EFaceModelError;
};

namespace messages {
inline constexpr std::string_view kLibraryMissing = "The network library %s cannot be opened: %s";
inline constexpr std::string_view kLibraryWrong =
    "The network library %s is not the one this program was built with: %s";
} // namespace messages

// The network library's path: beside the running program's installed tree
// (<bin>/../lib/quorvane/plugins of the program holding this code, or of the
// interpreter that loaded the Python module), else in the build tree it was
// built in, else under the prefix it was built for. When it is in none of them, the installed path,
// so that the message names where it belongs.
std::filesystem::path networkLibraryPath();

// The network library, opened. It stays loaded for the process's life (a
// network made from it may outlive this object, and OpenCV is not made to be
// unloaded); opening the same file again gives the same library.
class NetworkLibrary {
public:
    // ENetworkLibraryError naming the file when it cannot be used.
    explicit NetworkLibrary(const std::filesystem::path& file = networkLibraryPath());

    const std::filesystem::path& file() const { return m_file; }
    std::unique_ptr<FaceNetworkEngine> open(const std::filesystem::path& modelFile,
                                            int inputSide) const {
        return m_entry->open(modelFile, inputSide);
    }

private:
    std::filesystem::path m_file;
    const NetworkLibraryEntry* m_entry = nullptr;
};

// The network loaded from a model file, ready to run. Running it changes the
// network's buffers, so one object serves one thread at a time; each thread of
// a batch takes its own (NetworkModel keeps them).
class FaceNetwork {
public:
    // Reads, parses and tries the model (one run on a small picture, its
    // outputs checked): EFaceModelError naming the file for any fault, and
    // ENetworkLibraryError naming the library when it cannot be opened.
    explicit FaceNetwork(const std::filesystem::path& modelFile, int inputSide = kDefaultInputSide);
    FaceNetwork(const NetworkLibrary& library, const std::filesystem::path& modelFile,
                int inputSide = kDefaultInputSide);
    ~FaceNetwork();
    FaceNetwork(FaceNetwork&&) noexcept;
    FaceNetwork& operator=(FaceNetwork&&) noexcept;

    const std::filesystem::path& modelFile() const { return m_modelFile; }
    int inputSide() const { return m_inputSide; }

    // The faces in a picture (24-bit BGR), best first, and with `map` the
    // network's confidence map over it. An empty picture has none, and an
    // empty map.
    std::vector<NetworkFace> faces(const TBitmap& picture, const FaceQuery& query = {},
                                   FaceConfidenceMap* map = nullptr);

    // pyramidScales for this network's input.
    std::vector<double> pyramid(int width, int height) const {
        return pyramidScales(width, height, m_inputSide);
    }

private:
    std::filesystem::path m_modelFile;
    int m_inputSide;
    std::unique_ptr<FaceNetworkEngine> m_engine;
};

// The share of the union two boxes have in common, 0 … 1.
float overlapOf(const NetworkFace& a, const NetworkFace& b);

// The faces best first with every face that overlaps a better kept one by
// more than `overlap` left out, at most `top` of them.
std::vector<NetworkFace> suppressed(std::vector<NetworkFace> faces, float overlap, int top);

} // namespace detectors
