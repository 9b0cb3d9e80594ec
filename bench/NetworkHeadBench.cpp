// The trained face network as a head score beside OpenCV's frontal-face
// cascade, one thread, in one run, on the marked pictures of the shared
// fixtures (../shared/fixtures beside the project, or QUORVANE_FIXTURES):
//   faces-dev        150 grey 320 × 240 office pictures, one face each
//   faces-color-dev  151 colour 320 × 240 photos with 674 faces (56 with two
//                    or more) and 68 without any face
// Each set is read from its truth.json. Every detector's answers are heads
// made the same way (detectors::headOf: the ellipse round its box), judged by
// one rule: a head hits a marked face when its ring's centre lies in the
// box and its radius is 0.25 … 1.0 of the box's width. Per set:
//   found      pictures with a face whose best head hits one of its faces
//   faces      marked faces hit by any head the detector gives (top 50)
//   both       pictures with two or more faces whose best two heads hit two
//   claims     pictures without a face where the detector gives any head
//   ms         time per picture (all are 320 × 240), the detection alone
// The network answers heads above its threshold (the row's minScore, not
// tuned here); the cascade any box (scaleFactor 1.1, minNeighbors 3), biggest
// first. The network's own floor, "network forward only", is blobFromImage
// and forward, nothing decoded; "network, OpenCV's sample path" the same with
// the sample's decoding and cv::dnn::NMSBoxes, whose heads are judged too.
// "network at 0.8 of the picture" is the shipped network given fewer pixels
// (a 320 × 240 picture as 256 × 192, no padding): the time a smaller input
// saves against the faces and the false heads it costs.
// BM_NetworkTable prints the table.
#include "SharedFixtures.h"
#include "detectors/NetworkHeads.h"
#include "pictures/ImageFiles.h"

#include "support/imaging/OpenCv.h"

#include <benchmark/benchmark.h>

#ifdef QUORVANE_HAVE_OPENCV
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/dnn.hpp>
#pragma GCC diagnostic pop
#endif

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace detectors;

struct Box {
    double x, y, w, h;
};

struct Marked {
    std::string name;
    TBitmap image;
    std::vector<Box> faces;
};

const std::vector<Marked>& markedSet(const std::string& set) {
    static std::map<std::string, std::vector<Marked>> sets;
    const auto known = sets.find(set);
    if (known != sets.end()) return known->second;
    std::vector<Marked>& all = sets[set];
    const std::string dir = fixturesDir() + "/" + set;
    QFile file(QString::fromStdString(dir + "/truth.json"));
    if (fixturesDir().empty() || !file.open(QIODevice::ReadOnly)) return all;
    QuietDecoders quiet;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = entry.toObject();
        Marked m;
        m.name = o["file"].toString().toStdString();
        m.image = readSourceImage(QString::fromStdString(dir + "/" + m.name));
        for (const QJsonValue& f : o["faces"].toArray()) {
            const QJsonObject b = f.toObject();
            m.faces.push_back(
                {b["x"].toDouble(), b["y"].toDouble(), b["w"].toDouble(), b["h"].toDouble()});
        }
        all.push_back(std::move(m));
    }
    return all;
}

bool hits(const NetworkHead& head, const Box& b) {
    const double x = head.x + imaging::edges::kShift, y = head.y + imaging::edges::kShift;
    return x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h && head.radius >= 0.25 * b.w &&
           head.radius <= b.w;
}

struct Tally {
    int found = 0, withFaces = 0;
    int faces = 0, marked = 0;
    int both = 0, several = 0;
    int claims = 0, without = 0;
    double ms = 0;
};
std::map<std::string, std::map<std::string, Tally>>& table() {
    static std::map<std::string, std::map<std::string, Tally>> rows;
    return rows;
}

// Judges a detector's heads (best first) on one picture.
void judge(Tally& t, const Marked& m, const std::vector<NetworkHead>& heads) {
    if (m.faces.empty()) {
        ++t.without;
        t.claims += !heads.empty();
        return;
    }
    ++t.withFaces;
    t.marked += int(m.faces.size());
    if (!heads.empty())
        for (const Box& b : m.faces)
            if (hits(heads.front(), b)) {
                ++t.found;
                break;
            }
    for (const Box& b : m.faces)
        for (const NetworkHead& h : heads)
            if (hits(h, b)) {
                ++t.faces;
                break;
            }
    if (m.faces.size() >= 2) {
        ++t.several;
        // Two marked faces, each hit by one of the best two heads.
        bool two = false;
        if (heads.size() >= 2)
            for (std::size_t i = 0; i < m.faces.size() && !two; ++i)
                for (std::size_t j = 0; j < m.faces.size() && !two; ++j)
                    two = i != j && hits(heads[0], m.faces[i]) && hits(heads[1], m.faces[j]);
        t.both += two;
    }
}

constexpr int kTop = 50;
const char* kSets[] = {"faces-dev", "faces-color-dev"};

// Runs `detect` over the set once per iteration; the last iteration judged.
template <class Detect>
void measure(benchmark::State& state, const std::string& row, Detect&& detect) {
    const std::string set = kSets[state.range(0)];
    const std::vector<Marked>& all = markedSet(set);
    if (all.empty()) {
        state.SkipWithError("no fixtures: set QUORVANE_FIXTURES to the shared fixtures folder");
        return;
    }
    Tally t;
    double seconds = 0;
    std::int64_t runs = 0;
    std::vector<std::vector<NetworkHead>> answers(all.size());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < all.size(); ++i)
            answers[i] = detect(all[i].image);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs += std::int64_t(all.size());
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        judge(t, all[i], answers[i]);
    t.ms = 1000 * seconds / double(runs);
    table()[set][row] = t;
    state.counters["ms/picture"] = t.ms;
    state.counters["found"] = t.withFaces ? double(t.found) / t.withFaces : 0;
    state.counters["claims"] = t.without ? double(t.claims) / t.without : 0;
}

#ifdef QUORVANE_HAVE_OPENCV
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
} oneThread;

// The candidates: the shipped model and those beside it in the fixtures.
struct Candidate {
    const char* row;
    std::string file;
};
std::vector<Candidate> candidates() {
    const std::string models = fixturesDir() + "/models/";
    return {{"network (shipped)", shippedModelPath().string()},
            {"YuNet-s 320", models + "yunet_s_320_320.onnx"},
            {"YuNet-n 320", models + "yunet_n_320_320.onnx"},
            {"YuNet-s 640", models + "yunet_s_640_640.onnx"},
            {"YuNet-n 640", models + "yunet_n_640_640.onnx"}};
}

void BM_Network(benchmark::State& state) {
    const Candidate c = candidates()[std::size_t(state.range(1))];
    std::optional<FaceNetwork> network;
    try {
        // The 640 files declare a 640 input: the pyramid stops there.
        network.emplace(c.file, c.file.find("_640") != std::string::npos ? 640 : 320);
    } catch (const EFaceModelError& e) {
        state.SkipWithError(e.what());
        return;
    }
    const auto minScore = std::int32_t(kNetworkScoreNumbers[networkscore::kMinScore].defaultValue);
    measure(state, c.row,
            [&](const TBitmap& p) { return networkHeads(*network, p, minScore, kTop); });
}
BENCHMARK(BM_Network)
    ->ArgNames({"set", "model"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// OpenCV's sample path: the picture padded to the network's multiple of 32
// by blobFromImage's own resizing would distort it, so it is padded first;
// then forward. Nothing is decoded: the floor of any use of the network.
void BM_NetworkForwardOnly(benchmark::State& state) {
    cv::dnn::Net net = cv::dnn::readNet(shippedModelPath().string());
    const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
    std::vector<cv::Mat> outs;
    measure(state, "network forward only", [&](const TBitmap& p) {
        const cv::Mat bgr(p.height(), p.width(), CV_8UC3, const_cast<std::uint8_t*>(p.bits()));
        cv::Mat padded;
        cv::copyMakeBorder(bgr, padded, 0, (32 - p.height() % 32) % 32, 0,
                           (32 - p.width() % 32) % 32, cv::BORDER_CONSTANT);
        net.setInput(cv::dnn::blobFromImage(padded));
        net.forward(outs, names);
        return std::vector<NetworkHead>();
    });
}
BENCHMARK(BM_NetworkForwardOnly)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// OpenCV's own sample path for the same network, whole: OpenCV 4.6's
// cv::FaceDetectorYN reads only the older YuNet's outputs (loc, conf, iou)
// and refuses this one, so its sample's shape instead: blobFromImage of the
// padded picture, forward, every cell of every stride decoded, then
// cv::dnn::NMSBoxes at the same threshold and overlap as the row's.
void BM_NetworkSamplePath(benchmark::State& state) {
    cv::dnn::Net net = cv::dnn::readNet(shippedModelPath().string());
    const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
    const auto index = [&](const std::string& name) {
        return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const float threshold =
        float(kNetworkScoreNumbers[networkscore::kMinScore].defaultValue / 1000.0);
    std::vector<cv::Mat> outs;
    measure(state, "network, OpenCV's sample path", [&](const TBitmap& p) {
        const cv::Mat bgr(p.height(), p.width(), CV_8UC3, const_cast<std::uint8_t*>(p.bits()));
        cv::Mat padded;
        const int padW = (p.width() + 31) / 32 * 32, padH = (p.height() + 31) / 32 * 32;
        cv::copyMakeBorder(bgr, padded, 0, padH - p.height(), 0, padW - p.width(),
                           cv::BORDER_CONSTANT);
        net.setInput(cv::dnn::blobFromImage(padded));
        net.forward(outs, names);
        std::vector<cv::Rect2d> boxes;
        std::vector<float> scores;
        std::vector<NetworkFace> faces;
        for (const int stride : {8, 16, 32}) {
            const std::string s = std::to_string(stride);
            const float* cls = outs[index("cls_" + s)].ptr<float>();
            const float* obj = outs[index("obj_" + s)].ptr<float>();
            const float* box = outs[index("bbox_" + s)].ptr<float>();
            const float* kps = outs[index("kps_" + s)].ptr<float>();
            const int cols = padW / stride, rows = padH / stride;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const int i = r * cols + c;
                    const float score =
                        std::sqrt(std::clamp(cls[i], 0.0f, 1.0f) * std::clamp(obj[i], 0.0f, 1.0f));
                    if (score < threshold) continue;
                    const float cx = (float(c) + box[4 * i]) * float(stride);
                    const float cy = (float(r) + box[4 * i + 1]) * float(stride);
                    const float w = std::exp(box[4 * i + 2]) * float(stride);
                    const float h = std::exp(box[4 * i + 3]) * float(stride);
                    NetworkFace f;
                    f.x = cx - w / 2;
                    f.y = cy - h / 2;
                    f.width = w;
                    f.height = h;
                    f.confidence = score;
                    for (int k = 0; k < 10; ++k)
                        f.landmarks[std::size_t(k)] =
                            (float(k % 2 ? r : c) + kps[10 * i + k]) * float(stride);
                    boxes.emplace_back(f.x, f.y, f.width, f.height);
                    scores.push_back(score);
                    faces.push_back(f);
                }
        }
        // Every candidate into the suppression (its top_k counts candidates
        // before it), the best kTop kept after.
        std::vector<int> kept;
        cv::dnn::NMSBoxes(boxes, scores, threshold, kOverlap, kept);
        std::vector<NetworkHead> heads;
        for (std::size_t k = 0; k < kept.size() && k < std::size_t(kTop); ++k)
            heads.push_back(headOf(faces[std::size_t(kept[k])]));
        return heads;
    });
}
BENCHMARK(BM_NetworkSamplePath)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The shipped network looking at the picture at 0.8 of its size (a 320 × 240
// picture fills 256 × 192, whole cells of the coarsest stride, no padding):
// what a smaller input would give and cost.
void BM_NetworkAtFourFifths(benchmark::State& state) {
    FaceNetwork network(shippedModelPath());
    const float threshold =
        float((kNetworkScoreNumbers[networkscore::kMinScore].defaultValue - 0.5) / 1000.0);
    TBitmap small;
    measure(state, "network at 0.8 of the picture", [&](const TBitmap& p) {
        const int w = int(std::lround(p.width() * 0.8)), h = int(std::lround(p.height() * 0.8));
        if (small.width() != w || small.height() != h) small = TBitmap(w, h);
        const cv::Mat in(p.height(), p.width(), CV_8UC3, const_cast<std::uint8_t*>(p.bits()));
        cv::Mat out(h, w, CV_8UC3, small.bits());
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
        std::vector<NetworkHead> heads;
        for (NetworkFace f : network.faces(small, {threshold, kTop})) {
            const float back = float(p.width()) / float(w);
            f.x *= back;
            f.y *= back;
            f.width *= back;
            f.height *= back;
            for (float& m : f.landmarks)
                m *= back;
            heads.push_back(headOf(f));
        }
        return heads;
    });
}
BENCHMARK(BM_NetworkAtFourFifths)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The other candidate in the fixtures, BlazeFace's front model: one 128 × 128
// input, the picture letterboxed into it (a 320 × 240 picture at 0.4, black
// below), RGB at −1 … 1; 896 anchors (the .npy beside it: NumPy float64
// 896 × 4, centre and size in 0 … 1), each a logit and a box in 128ths of
// the input relative to its anchor; the same threshold and suppression as
// the row's. Heads are judged as the others'.
void BM_BlazeFace(benchmark::State& state) {
    const std::string models = fixturesDir() + "/models/";
    std::vector<double> anchors(896 * 4);
    {
        std::ifstream in(models + "blazeface_anchors_face.npy", std::ios::binary);
        // Format 1.0: magic, version, a 2-byte header length, the header.
        char head[10] = {};
        in.read(head, 10);
        const int length = std::uint8_t(head[8]) | std::uint8_t(head[9]) << 8;
        in.ignore(length);
        in.read(reinterpret_cast<char*>(anchors.data()), std::streamsize(8 * anchors.size()));
        if (!in) {
            state.SkipWithError("the BlazeFace anchors cannot be read");
            return;
        }
    }
    cv::dnn::Net net = cv::dnn::readNet(models + "blazeface_front.onnx");
    const std::vector<std::string> names = {"conf", "preds"};
    const float threshold =
        float((kNetworkScoreNumbers[networkscore::kMinScore].defaultValue - 0.5) / 1000.0);
    constexpr int kSide = 128;
    std::vector<cv::Mat> outs;
    measure(state, "BlazeFace front 128, letterboxed", [&](const TBitmap& p) {
        const double scale = double(kSide) / std::max(p.width(), p.height());
        const int w = std::max(1, int(std::lround(p.width() * scale)));
        const int h = std::max(1, int(std::lround(p.height() * scale)));
        const cv::Mat bgr(p.height(), p.width(), CV_8UC3, const_cast<std::uint8_t*>(p.bits()));
        cv::Mat small, boxed;
        cv::resize(bgr, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        cv::copyMakeBorder(small, boxed, 0, kSide - h, 0, kSide - w, cv::BORDER_CONSTANT);
        net.setInput(
            cv::dnn::blobFromImage(boxed, 1 / 127.5, {}, cv::Scalar(127.5, 127.5, 127.5), true));
        net.forward(outs, names);
        const float* logits = outs[0].ptr<float>();
        const float* preds = outs[1].ptr<float>();
        std::vector<NetworkFace> faces;
        const float back = float(1 / scale);
        for (int a = 0; a < 896; ++a) {
            const float score = 1 / (1 + std::exp(-std::clamp(logits[a], -100.0f, 100.0f)));
            if (!(score >= threshold)) continue;
            const float* b = preds + 16 * a;
            const float cx = b[0] + float(anchors[std::size_t(4 * a)] * kSide);
            const float cy = b[1] + float(anchors[std::size_t(4 * a + 1)] * kSide);
            if (cx < 0 || cy < 0 || cx >= float(w) || cy >= float(h)) continue;
            NetworkFace f;
            f.x = (cx - b[2] / 2) * back;
            f.y = (cy - b[3] / 2) * back;
            f.width = b[2] * back;
            f.height = b[3] * back;
            f.confidence = score;
            faces.push_back(f);
        }
        std::vector<NetworkHead> heads;
        for (const NetworkFace& f : suppressed(std::move(faces), kOverlap, kTop))
            heads.push_back(headOf(f));
        return heads;
    });
}
BENCHMARK(BM_BlazeFace)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
#endif

void BM_Cascade(benchmark::State& state) {
#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
    static cv::CascadeClassifier cascade;
    if (cascade.empty() && !cascade.load(QUORVANE_FACE_CASCADE)) {
        state.SkipWithError("the frontal-face cascade does not load");
        return;
    }
    measure(state, "OpenCV cascade", [&](const TBitmap& p) {
        const cv::Mat bgr(p.height(), p.width(), CV_8UC3, const_cast<std::uint8_t*>(p.bits()));
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> found;
        cascade.detectMultiScale(grey, found, 1.1, 3);
        std::sort(found.begin(), found.end(),
                  [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
        std::vector<NetworkHead> heads;
        for (const cv::Rect& r : found) {
            NetworkFace f;
            f.x = float(r.x);
            f.y = float(r.y);
            f.width = float(r.width);
            f.height = float(r.height);
            f.confidence = 1;
            heads.push_back(headOf(f));
        }
        return heads;
    });
#else
    state.SkipWithError("OpenCV or its frontal-face cascade (opencv-data) is not installed");
#endif
}
BENCHMARK(BM_Cascade)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_NetworkTable(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (table().empty()) {
        state.SkipWithError("nothing was measured");
        return;
    }
    for (const char* set : kSets) {
        std::printf("\n%s\n| detector | found | faces | both | claims | ms/picture |\n"
                    "|---|---|---|---|---|---|\n",
                    set);
        for (const auto& [row, t] : table()[set])
            std::printf("| %s | %d/%d | %d/%d | %d/%d | %d/%d | %.2f |\n", row.c_str(), t.found,
                        t.withFaces, t.faces, t.marked, t.both, t.several, t.claims, t.without,
                        t.ms);
    }
    std::printf("\n");
}
BENCHMARK(BM_NetworkTable)->Iterations(1);

} // namespace
