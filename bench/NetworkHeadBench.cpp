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
// first. The network's own floor, "network forward only", is OpenCV's sample
// path for the same network: blobFromImage and forward, nothing decoded.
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

#include <chrono>
#include <cstdio>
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
