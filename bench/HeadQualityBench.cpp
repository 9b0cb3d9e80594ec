// How often each head detector lands on a face, and its time per picture in
// the process, side by side in one run:
//   edge, scale 1      the detection command's score and search (radii 16 … 25)
//   edge, auto scale   the same at the reduction that picks itself
//   face               the face score at any size
//   cascade            OpenCV's frontal-face cascade (scaleFactor 1.1,
//                      minNeighbors 3, the biggest box, one thread)
// on two sets of the shared fixtures (../shared/fixtures, or /work/shared/
// fixtures, or the folder QUORVANE_FIXTURES names; without them every
// benchmark skips with a message):
//   faces-dev   150 grey 320 × 240 office pictures with the faces marked by
//               hand (truth.json). A head hits when its ring's centre lies in
//               the marked box and its radius is 0.25 … 1.0 of the box's
//               width; the cascade's biggest box hits when its centre lies in
//               the marked box and it overlaps it by an IoU of 0.3 or more.
//   clip        every 10th frame of the colour clip short_hamilton_clip.mp4
//               (640 × 360), read with OpenCV's VideoCapture, its faces marked
//               by the cascade itself (so the cascade's own share there is 1
//               by construction); the frames without a mark are left out. A
//               head hits when it lies on any marked face by the rule above.
// The faces-dev figures are also given for the even- and the odd-numbered
// pictures apart: the face score's numbers are chosen on the even ones, so the
// odd ones show how it does on people's pictures it was not tuned on (the same
// 23 people, though: other people, cameras and rooms remain untried here).
// The last benchmark prints the table of all rows.
#include "imaging/HeadScores.h"
#include "pictures/ImageFiles.h"

#include "support/imaging/OpenCv.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct Box {
    double x, y, w, h; // left, top, width, height
    bool contains(double px, double py) const {
        return px >= x && px <= x + w && py >= y && py <= y + h;
    }
};

struct Picture {
    std::string name;
    TBitmap image;
    std::vector<Box> faces;
};

std::string fixturesDir() {
    if (const char* env = std::getenv("QUORVANE_FIXTURES")) return env;
    for (const std::string& dir : {std::string(QUORVANE_TEST_DATA) + "/../../../shared/fixtures",
                                   std::string("/work/shared/fixtures")})
        if (std::filesystem::exists(dir + "/faces-dev/truth.json")) return dir;
    return {};
}

const std::string kMissing =
    "no fixtures: set QUORVANE_FIXTURES to the shared fixtures folder (faces-dev, video)";

// The faces-dev pictures and their marked boxes, read once.
const std::vector<Picture>& facesDev() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> all;
        const std::string dir = fixturesDir();
        if (dir.empty()) return all;
        QFile file(QString::fromStdString(dir + "/faces-dev/truth.json"));
        if (!file.open(QIODevice::ReadOnly)) return all;
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
        QuietDecoders quiet;
        for (const QJsonValue& entry : entries) {
            const QJsonObject o = entry.toObject();
            Picture p;
            p.name = o["file"].toString().toStdString();
            p.image = readSourceImage(QString::fromStdString(dir + "/faces-dev/" + p.name));
            for (const QJsonValue& f : o["faces"].toArray()) {
                const QJsonObject b = f.toObject();
                p.faces.push_back(
                    {b["x"].toDouble(), b["y"].toDouble(), b["w"].toDouble(), b["h"].toDouble()});
            }
            all.push_back(std::move(p));
        }
        return all;
    }();
    return pictures;
}

#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
constexpr bool kCascade = true;

// The cascade as an OpenCV user runs it: grey conversion, then
// detectMultiScale; the biggest box.
struct Cascade {
    cv::CascadeClassifier classifier;
    bool loaded = false;
    Cascade() {
        cv::setNumThreads(1);
        loaded = classifier.load(QUORVANE_FACE_CASCADE);
    }
    std::vector<cv::Rect> faces(const TBitmap& picture) {
        const cv::Mat bgr(picture.height(), picture.width(), CV_8UC3,
                          const_cast<std::uint8_t*>(picture.bits()));
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> found;
        classifier.detectMultiScale(grey, found, 1.1, 3);
        return found;
    }
};

Cascade& cascade() {
    static Cascade c;
    return c;
}

cv::Rect biggest(const std::vector<cv::Rect>& boxes) {
    cv::Rect best;
    for (const cv::Rect& r : boxes)
        if (r.area() > best.area()) best = r;
    return best;
}

// Every 10th frame of the clip with the faces the cascade marks in it.
const std::vector<Picture>& clipFrames() {
    static const std::vector<Picture> frames = [] {
        std::vector<Picture> all;
        const std::string dir = fixturesDir();
        if (dir.empty() || !cascade().loaded) return all;
        cv::VideoCapture video(dir + "/video/short_hamilton_clip.mp4");
        cv::Mat frame;
        for (int i = 0; video.read(frame); ++i) {
            if (i % 10 != 0 || frame.type() != CV_8UC3) continue;
            Picture p;
            p.name = "frame " + std::to_string(i);
            p.image = TBitmap(frame.cols, frame.rows);
            for (int y = 0; y < frame.rows; ++y)
                std::memcpy(p.image.row(y), frame.ptr(y), p.image.stride());
            for (const cv::Rect& r : cascade().faces(p.image))
                p.faces.push_back({double(r.x), double(r.y), double(r.width), double(r.height)});
            if (!p.faces.empty()) all.push_back(std::move(p));
        }
        return all;
    }();
    return frames;
}
#else
constexpr bool kCascade = false;
const std::vector<Picture>& clipFrames() {
    static const std::vector<Picture> none;
    return none;
}
#endif

bool headHits(const HeadAnswer& head, const Box& box) {
    // The ring lies 3 pixels down and right of the answer's coordinates.
    return box.contains(head.x + 3, head.y + 3) && head.radius >= 0.25 * box.w &&
           head.radius <= box.w;
}

// One row of the table: its share of faces found and its time per picture.
struct Row {
    int hits = 0;
    int pictures = 0;
    double msPerPicture = 0;
    // faces-dev split by the number in the picture's name: the face score's
    // numbers are chosen on the even ones and checked on the odd ones.
    int hitsOf[2] = {0, 0};
    int picturesOf[2] = {0, 0};
};

// 0 for an even-numbered picture ("bioid-0114.png"), 1 for an odd one, −1 for
// a name without a number.
int parityOf(const std::string& name) {
    const std::size_t digit = name.find_first_of("0123456789");
    if (digit == std::string::npos) return -1;
    return std::atoi(name.c_str() + digit) % 2;
}
std::map<std::string, std::map<std::string, Row>>& table() {
    static std::map<std::string, std::map<std::string, Row>> rows;
    return rows;
}

enum class Set { FacesDev, Clip };
const std::vector<Picture>& pictures(Set set) {
    return set == Set::FacesDev ? facesDev() : clipFrames();
}
const char* setName(Set set) {
    return set == Set::FacesDev ? "faces-dev" : "clip";
}

// Runs `detect` (true for a hit) over every picture of the set, each
// iteration, and reports the share of hits and the time per picture.
template <class Detect>
void measure(benchmark::State& state, Set set, const std::string& row, Detect&& detect) {
    const std::vector<Picture>& all = pictures(set);
    if (all.empty()) {
        state.SkipWithError(fixturesDir().empty() ? kMissing.c_str()
                                                  : "the set has no pictures here");
        return;
    }
    int hits = 0;
    int hitsOf[2] = {0, 0}, picturesOf[2] = {0, 0};
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        hits = 0;
        hitsOf[0] = hitsOf[1] = picturesOf[0] = picturesOf[1] = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const Picture& p : all) {
            const bool hit = detect(p);
            hits += hit;
            if (const int parity = parityOf(p.name); parity >= 0) {
                hitsOf[parity] += hit;
                ++picturesOf[parity];
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs += std::int64_t(all.size());
    }
    Row& r = table()[setName(set)][row];
    r.hits = hits;
    for (int parity : {0, 1}) {
        r.hitsOf[parity] = hitsOf[parity];
        r.picturesOf[parity] = picturesOf[parity];
    }
    r.pictures = int(all.size());
    r.msPerPicture = 1000 * seconds / double(runs);
    state.counters["found"] = double(hits) / double(all.size());
    state.counters["ms/picture"] = r.msPerPicture;
    state.counters["pictures"] = double(all.size());
}

void BM_Edge(benchmark::State& state) {
    const Set set = Set(state.range(0));
    HeadSettings settings;
    settings.reduction = int(state.range(1));
    const HeadScoreRow& edge = headScore("edge");
    const std::string row = settings.reduction == 1 ? "edge, scale 1" : "edge, auto scale";
    measure(state, set, row, [&](const Picture& p) {
        const HeadFinding f = findHeads(edge, p.image, settings);
        for (const Box& b : p.faces)
            if (f.found && headHits(f.heads[0], b)) return true;
        return false;
    });
}
BENCHMARK(BM_Edge)
    ->ArgNames({"set", "reduction"})
    ->Args({int(Set::FacesDev), 1})
    ->Args({int(Set::FacesDev), kAutoReduction})
    ->Args({int(Set::Clip), 1})
    ->Args({int(Set::Clip), kAutoReduction})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Face(benchmark::State& state) {
    const Set set = Set(state.range(0));
    const HeadScoreRow& face = headScore("face");
    // The best answer, also below the threshold: every picture here holds a
    // face, so the question is only where the best one lies.
    measure(state, set, "face", [&](const Picture& p) {
        const HeadFinding f = findHeads(face, p.image, {});
        for (const Box& b : p.faces)
            if (f.searched && headHits(f.best, b)) return true;
        return false;
    });
}
BENCHMARK(BM_Face)
    ->ArgNames({"set"})
    ->Arg(int(Set::FacesDev))
    ->Arg(int(Set::Clip))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_OpenCvFaceCascade(benchmark::State& state) {
#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
    if (!cascade().loaded) {
        state.SkipWithError("the frontal-face cascade does not load");
        return;
    }
    const Set set = Set(state.range(0));
    measure(state, set, "OpenCV cascade", [&](const Picture& p) {
        const std::vector<cv::Rect> found = cascade().faces(p.image);
        if (found.empty()) return false;
        const cv::Rect r = biggest(found);
        const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
        for (const Box& b : p.faces) {
            const double ix =
                std::max(0.0, std::min(r.x + r.width + 0.0, b.x + b.w) - std::max(r.x + 0.0, b.x));
            const double iy =
                std::max(0.0, std::min(r.y + r.height + 0.0, b.y + b.h) - std::max(r.y + 0.0, b.y));
            const double inter = ix * iy;
            const double iou = inter / (double(r.area()) + b.w * b.h - inter);
            if (b.contains(cx, cy) && iou >= 0.3) return true;
        }
        return false;
    });
#else
    state.SkipWithError("OpenCV or its frontal-face cascade (opencv-data) is not installed");
#endif
}
BENCHMARK(BM_OpenCvFaceCascade)
    ->ArgNames({"set"})
    ->Arg(int(Set::FacesDev))
    ->Arg(int(Set::Clip))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The table of every row measured above, for the README.
void BM_Table(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (table().empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    const char* clip = kCascade ? "clip: faces marked by the cascade" : "clip (needs OpenCV)";
    std::printf("\n| detector | faces-dev found | even / odd | faces-dev ms/picture | %s found "
                "| clip ms/frame |\n|---|---|---|---|---|---|\n",
                clip);
    for (const char* row : {"edge, scale 1", "edge, auto scale", "face", "OpenCV cascade"}) {
        std::printf("| %s", row);
        for (const char* set : {"faces-dev", "clip"}) {
            const std::map<std::string, Row>& rows = table()[set];
            const auto r = rows.find(row);
            const bool split = std::strcmp(set, "faces-dev") == 0;
            if (r == rows.end()) {
                std::printf(split ? " | – | – | –" : " | – | –");
                continue;
            }
            const Row& v = r->second;
            std::printf(" | %d/%d (%.0f %%)", v.hits, v.pictures, 100.0 * v.hits / v.pictures);
            if (split)
                std::printf(" | %d/%d / %d/%d", v.hitsOf[0], v.picturesOf[0], v.hitsOf[1],
                            v.picturesOf[1]);
            std::printf(" | %.2f", v.msPerPicture);
        }
        std::printf(" |\n");
    }
    std::printf("\n");
}
BENCHMARK(BM_Table)->Iterations(1);

} // namespace
