// How often each head detector lands on a face, and its time per picture in
// the process, side by side in one run:
//   edge, scale 1      the detection command's score and search (radii 16 … 25)
//   edge, auto scale   the same at the reduction that picks itself
//   face               the face score at any size
//   cascade            OpenCV's frontal-face cascade (scaleFactor 1.1,
//                      minNeighbors 3, the biggest box, one thread)
// on two sets of the shared fixtures (../shared/fixtures beside the project,
// or the folder QUORVANE_FIXTURES names; without them every benchmark skips
// with a message):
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
//   no face     pictures without a face, made at run time from what is at
//               hand: the strips of each faces-dev picture beside its head
//               (left and right of the marked box widened by half its width,
//               the full height, at their own size), the project's own
//               pictures of things (tests/data: bitmaps, icons and metafiles,
//               leaving out those of people) and made ones (flat, noise,
//               gradients, stripes, textures of random blocks, a
//               checkerboard). The clip's frames in
//               which the cascade finds no face are no such pictures: every
//               one shows people (a tilted head, profiles, the audience). A detector claims a head
//               on one when it answers above its threshold (the face score's
//               minScore; the edge score always answers; the cascade: any box).
// The faces-dev figures, and those of its strips, are also given for the even-
// and the odd-numbered pictures apart: the face score's numbers are chosen on
// the even ones, so the odd ones show how it does on people's pictures it was
// not tuned on (the same 23 people, though: other people, cameras and rooms
// remain untried here). A face counts as found by the face score only when its
// answer lies above the threshold. BM_Threshold prints the trade-off between
// faces found and false heads for other thresholds, on the even pictures.
// The last benchmark prints the table of all rows.
//
// Beside them, BM_MarkedScore runs every score of the table (edge, face and
// whichever rows the table holds) and BM_MarkedCascade the cascade on both
// marked sets, faces-dev and faces-color-dev, judged as batch head --faces
// judges; BM_MarkedTable prints their table (see there). BM_MarkedHalves
// fits the learned stage on each half of the marked sets and judges it on the
// other; BM_TemplateJudge does the same for a gradient-orientation template
// judging the face score's candidates (see there).
#include "SharedFixtures.h"
#include "detectors/NetworkHeads.h"
#include "imaging/FaceStage.h"
#include "imaging/HeadMarks.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/HeadScores.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"
#include "pictures/TPicture.h"
#include "presets/FaceTruth.h"

#include "support/imaging/OpenCv.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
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
    // The part of its set the picture belongs to, for the table's split:
    // "even" / "odd" (by the number in its name), or where a no-face picture
    // comes from.
    std::string group;
};

// 0 for an even-numbered picture ("bioid-0114.png"), 1 for an odd one, −1 for
// a name without a number.
int parityOf(const std::string& name) {
    const std::size_t digit = name.find_first_of("0123456789");
    if (digit == std::string::npos) return -1;
    return std::atoi(name.c_str() + digit) % 2;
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
            p.group = parityOf(p.name) == 0 ? "even" : "odd";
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

// Whether the cascade's box hits a marked face by the hit rule every row is
// judged by: its centre inside the face's box, and an overlap of at least 0.3.
bool cascadeHits(const cv::Rect& r, const std::vector<Box>& faces) {
    const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    for (const Box& b : faces) {
        const double ix =
            std::max(0.0, std::min(r.x + r.width + 0.0, b.x + b.w) - std::max(r.x + 0.0, b.x));
        const double iy =
            std::max(0.0, std::min(r.y + r.height + 0.0, b.y + b.h) - std::max(r.y + 0.0, b.y));
        const double inter = ix * iy;
        const double iou = inter / (double(r.area()) + b.w * b.h - inter);
        if (b.contains(cx, cy) && iou >= 0.3) return true;
    }
    return false;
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
            p.group = "clip";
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

// A copy of the rectangle [x0, x1) × [y0, y1) of a picture.
TBitmap cropped(const TBitmap& picture, int x0, int y0, int x1, int y1) {
    TBitmap out(x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y)
        std::memcpy(out.row(y - y0), picture.row(y) + 3 * x0, std::size_t(3 * (x1 - x0)));
    return out;
}

// A picture file as the image control shows it: a bitmap as it is, an icon or
// a metafile drawn at its natural size on white.
TBitmap rendered(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (isQtImageFormat(QFileInfo(file).suffix())) return readSourceImage(file);
    const TPicture picture = loadPictureFile(file);
    if (picture.bitmap()) return *picture.bitmap();
    if (!picture.graphic() || picture.width() <= 0 || picture.height() <= 0) return {};
    // Drawing text needs the application's fonts.
    static const std::unique_ptr<QGuiApplication> application = [] {
        if (QGuiApplication::instance()) return std::unique_ptr<QGuiApplication>();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_headquality";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    QImage drawn(picture.width(), picture.height(), QImage::Format_RGB888);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        picture.graphic()->draw(painter);
    }
    TBitmap out(drawn.width(), drawn.height());
    for (int y = 0; y < drawn.height(); ++y) {
        const uchar* in = drawn.constScanLine(y);
        std::uint8_t* row = out.row(y);
        for (int x = 0; x < drawn.width(); ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return out;
}

// The pictures made here: nothing in them but their pattern.
std::vector<Picture> madePictures() {
    constexpr int w = 320, h = 240;
    std::vector<Picture> made;
    auto add = [&](const char* name, auto&& colourAt) {
        Picture p;
        p.name = name;
        p.group = "made";
        p.image = TBitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::array<int, 3> bgr = colourAt(x, y);
                for (int c = 0; c < 3; ++c)
                    p.image.row(y)[3 * x + c] =
                        std::uint8_t(std::clamp(bgr[std::size_t(c)], 0, 255));
            }
        made.push_back(std::move(p));
    };
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 24);
    };
    add("flat grey", [](int, int) { return std::array<int, 3>{128, 128, 128}; });
    add("flat skin colour", [](int, int) { return std::array<int, 3>{130, 160, 215}; });
    add("grey noise", [&](int, int) {
        const int v = noise();
        return std::array<int, 3>{v, v, v};
    });
    add("colour noise", [&](int, int) { return std::array<int, 3>{noise(), noise(), noise()}; });
    add("faint noise on grey", [&](int, int) {
        const int v = 120 + noise() / 16;
        return std::array<int, 3>{v, v, v};
    });
    add("horizontal gradient", [](int x, int) {
        const int v = x * 255 / (w - 1);
        return std::array<int, 3>{v, v, v};
    });
    add("vertical gradient", [](int, int y) {
        const int v = y * 255 / (h - 1);
        return std::array<int, 3>{v, v, v};
    });
    add("radial gradient", [](int x, int y) {
        const int v = int(255 - std::hypot(x - w / 2.0, y - h / 2.0) * 255 / 200);
        return std::array<int, 3>{v, v, v};
    });
    add("skin-coloured radial gradient", [](int x, int y) {
        const double f = std::max(0.0, 1 - std::hypot(x - w / 2.0, y - h / 2.0) / 200);
        return std::array<int, 3>{int(130 * f), int(160 * f), int(215 * f)};
    });
    add("vertical stripes", [](int x, int) {
        const int v = (x / 12) % 2 ? 200 : 50;
        return std::array<int, 3>{v, v, v};
    });
    // Blocks of random grey, small to large: textures, tiles, a mosaic.
    for (const int block : {4, 8, 12}) {
        std::vector<int> levels(std::size_t(w / block + 1) * std::size_t(h / block + 1));
        for (int& v : levels)
            v = 40 + noise() * 160 / 256;
        const std::string name = "texture of " + std::to_string(block) + "-pixel blocks";
        add(name.c_str(), [&](int x, int y) {
            const int v = levels[std::size_t(y / block) * std::size_t(w / block + 1) +
                                 std::size_t(x / block)];
            return std::array<int, 3>{v, v, v};
        });
    }
    add("checkerboard", [](int x, int y) {
        const int v = ((x / 20) + (y / 20)) % 2 ? 210 : 40;
        return std::array<int, 3>{v, v, v};
    });
    return made;
}

// The pictures without a face (see the top of this file).
const std::vector<Picture>& noFaces() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> all;
        if (fixturesDir().empty()) return all;
        // The strips beside the head: the marked box is the face, the head
        // reaches further (hair, ears), so the box is widened by half its
        // width on either side; strips narrower than a small head's width are
        // left out.
        constexpr int kNarrowest = 48;
        for (const Picture& p : facesDev()) {
            if (p.faces.empty()) continue;
            const Box& b = p.faces.front();
            const int left = int(std::floor(b.x - 0.5 * b.w));
            const int right = int(std::ceil(b.x + 1.5 * b.w));
            const std::string group = "strips " + p.group;
            if (left >= kNarrowest)
                all.push_back(
                    {p.name + " left", cropped(p.image, 0, 0, left, p.image.height()), {}, group});
            if (p.image.width() - right >= kNarrowest)
                all.push_back({p.name + " right",
                               cropped(p.image, right, 0, p.image.width(), p.image.height()),
                               {},
                               group});
        }
        // The project's pictures of things; those of people (the photos, the
        // icons and metafiles made from them, a drawn Santa, a drawn face in
        // an ellipse) are left out.
        const std::string data = QUORVANE_TEST_DATA;
        const std::vector<std::string> folders = {"/bmp/ref", "/ico/valid", "/metafile/emf/valid",
                                                  "/metafile/wmf/valid"};
        QuietDecoders quiet;
        for (const std::string& folder : folders) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(data + folder))
                files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const std::filesystem::path& file : files) {
                const std::string name = file.filename().string();
                if (name.find("hopper") != std::string::npos ||
                    name.find("astronaut") != std::string::npos ||
                    name.find("santa") != std::string::npos ||
                    name.find("head_ellipse") != std::string::npos)
                    continue;
                try {
                    Picture p{name, rendered(file.string()), {}, "project"};
                    if (!p.image.empty()) all.push_back(std::move(p));
                } catch (...) {
                    // A picture the program refuses is no picture to look at.
                }
            }
        }
        for (Picture& p : madePictures())
            all.push_back(std::move(p));
        return all;
    }();
    return pictures;
}

// The hit rule of batch head --faces (imaging/HeadMarks.h).
bool headHits(const HeadAnswer& head, const Box& box) {
    return imaging::headHits(head, FaceBox{box.x, box.y, box.w, box.h});
}

// A face found by a head score: its answer above the threshold on a marked
// face.
bool foundOn(const HeadFinding& f, const Picture& p) {
    if (!f.found) return false;
    for (const Box& b : p.faces)
        if (headHits(f.heads.front(), b)) return true;
    return false;
}

// One row of the table: its share of hits (faces found, or heads claimed on
// pictures without one) and its time per picture, also per group.
struct Row {
    int hits = 0;
    int pictures = 0;
    double msPerPicture = 0;
    std::map<std::string, std::pair<int, int>> groups; // hits, pictures
};
std::map<std::string, std::map<std::string, Row>>& table() {
    static std::map<std::string, std::map<std::string, Row>> rows;
    return rows;
}

// The face score's best answer on each picture, for the threshold trade-off:
// its score and whether it lies on a marked face.
struct Best {
    std::int32_t score;
    bool onFace;
    std::string group;
};
std::map<std::string, std::vector<Best>>& bests() {
    static std::map<std::string, std::vector<Best>> all;
    return all;
}

enum class Set { FacesDev, Clip, NoFace };
const std::vector<Picture>& pictures(Set set) {
    switch (set) {
    case Set::FacesDev:
        return facesDev();
    case Set::Clip:
        return clipFrames();
    case Set::NoFace:
        break;
    }
    return noFaces();
}
const char* setName(Set set) {
    switch (set) {
    case Set::FacesDev:
        return "faces-dev";
    case Set::Clip:
        return "clip";
    case Set::NoFace:
        break;
    }
    return "no face";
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
    Row r;
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        r.hits = 0;
        r.groups.clear();
        const auto start = std::chrono::steady_clock::now();
        for (const Picture& p : all) {
            const bool hit = detect(p);
            r.hits += hit;
            auto& g = r.groups[p.group];
            g.first += hit;
            ++g.second;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs += std::int64_t(all.size());
    }
    r.pictures = int(all.size());
    r.msPerPicture = 1000 * seconds / double(runs);
    table()[setName(set)][row] = r;
    state.counters[set == Set::NoFace ? "claimed" : "found"] = double(r.hits) / double(all.size());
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
        const HeadFinding f = findHeads({.row = &edge, .settings = settings}, p.image);
        return set == Set::NoFace ? f.found : foundOn(f, p);
    });
}
BENCHMARK(BM_Edge)
    ->ArgNames({"set", "reduction"})
    ->Args({int(Set::FacesDev), 1})
    ->Args({int(Set::FacesDev), kAutoReduction})
    ->Args({int(Set::Clip), 1})
    ->Args({int(Set::Clip), kAutoReduction})
    ->Args({int(Set::NoFace), 1})
    ->Args({int(Set::NoFace), kAutoReduction})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Face(benchmark::State& state) {
    const Set set = Set(state.range(0));
    const HeadScoreRow& face = headScore("face");
    std::vector<Best> seen;
    measure(state, set, "face", [&](const Picture& p) {
        // The best answer, also below the threshold, for the trade-off.
        const HeadFinding f = findHeads({.row = &face}, p.image);
        bool onFace = false;
        for (const Box& b : p.faces)
            onFace = onFace || (f.searched && headHits(f.best, b));
        seen.push_back({f.searched ? f.best.score : 0, onFace, p.group});
        return set == Set::NoFace ? f.found : foundOn(f, p);
    });
    const std::size_t count = pictures(set).size();
    if (seen.size() >= count)
        bests()[setName(set)].assign(seen.end() - std::ptrdiff_t(count), seen.end());
}
BENCHMARK(BM_Face)
    ->ArgNames({"set"})
    ->Arg(int(Set::FacesDev))
    ->Arg(int(Set::Clip))
    ->Arg(int(Set::NoFace))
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
        if (set == Set::NoFace) return true;
        return cascadeHits(biggest(found), p.faces);
    });
#else
    state.SkipWithError("OpenCV or its frontal-face cascade (opencv-data) is not installed");
#endif
}
BENCHMARK(BM_OpenCvFaceCascade)
    ->ArgNames({"set"})
    ->Arg(int(Set::FacesDev))
    ->Arg(int(Set::Clip))
    ->Arg(int(Set::NoFace))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The face score's trade-off between faces found and false heads, on the
// even-numbered faces-dev pictures and their strips (where its threshold is
// chosen), with the odd ones beside them to check.
void BM_Threshold(benchmark::State& state) {
    for (auto _ : state) {
    }
    const std::vector<Best>& faces = bests()["faces-dev"];
    const std::vector<Best>& none = bests()["no face"];
    if (faces.empty() || none.empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    std::printf("\n| minScore | faces-dev even found | strips even: claims | faces-dev odd found | "
                "strips odd: claims | no face, all: claims |\n|---|---|---|---|---|---|\n");
    // Steps of 25, and of 5 where the threshold is chosen.
    for (int t = 200; t <= 600; t += t >= 450 && t < 560 ? 5 : 25) {
        auto share = [&](const std::vector<Best>& set, const char* group, bool faceHits) {
            int n = 0, k = 0;
            for (const Best& b : set) {
                if (group && b.group != group) continue;
                ++n;
                k += b.score >= t && (!faceHits || b.onFace);
            }
            return n ? 100.0 * k / n : 0.0;
        };
        std::printf("| %d | %.0f %% | %.0f %% | %.0f %% | %.0f %% | %.0f %% |\n", t,
                    share(faces, "even", true), share(none, "strips even", false),
                    share(faces, "odd", true), share(none, "strips odd", false),
                    share(none, nullptr, false));
    }
    std::printf("\n");
}
BENCHMARK(BM_Threshold)->Iterations(1);

// The tables of every row measured above, for the README.
void BM_Table(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (table().empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    const char* rows[] = {"edge, scale 1", "edge, auto scale", "face", "OpenCV cascade"};
    const char* clip = kCascade ? "clip: faces marked by the cascade" : "clip (needs OpenCV)";
    auto cell = [](const Row& v) {
        std::printf(" | %d/%d (%.0f %%)", v.hits, v.pictures, 100.0 * v.hits / v.pictures);
    };
    std::printf("\n| detector | faces-dev found | even / odd | faces-dev ms/picture | %s found "
                "| clip ms/frame | no face: claims a head | no face ms/picture |\n"
                "|---|---|---|---|---|---|---|---|\n",
                clip);
    for (const char* row : rows) {
        std::printf("| %s", row);
        for (const char* set : {"faces-dev", "clip", "no face"}) {
            const std::map<std::string, Row>& measured = table()[set];
            const auto r = measured.find(row);
            const bool split = std::strcmp(set, "faces-dev") == 0;
            if (r == measured.end()) {
                std::printf(split ? " | – | – | –" : " | – | –");
                continue;
            }
            const Row& v = r->second;
            cell(v);
            if (split) {
                const auto even = v.groups.find("even"), odd = v.groups.find("odd");
                if (even != v.groups.end() && odd != v.groups.end())
                    std::printf(" | %d/%d / %d/%d", even->second.first, even->second.second,
                                odd->second.first, odd->second.second);
                else
                    std::printf(" | –");
            }
            std::printf(" | %.2f", v.msPerPicture);
        }
        std::printf(" |\n");
    }
    // The no-face pictures by where they come from.
    const std::map<std::string, Row>& none = table()["no face"];
    if (!none.empty()) {
        std::vector<std::string> groups;
        for (const auto& [name, g] : none.begin()->second.groups)
            groups.push_back(name);
        std::printf("\n| claims a head on | ");
        for (const std::string& g : groups)
            std::printf("%s (%d) | ", g.c_str(), none.begin()->second.groups.at(g).second);
        std::printf("\n|---|");
        for (std::size_t i = 0; i < groups.size(); ++i)
            std::printf("---|");
        std::printf("\n");
        for (const char* row : rows) {
            const auto r = none.find(row);
            if (r == none.end()) continue;
            std::printf("| %s |", row);
            for (const std::string& g : groups) {
                const auto it = r->second.groups.find(g);
                if (it == r->second.groups.end()) {
                    std::printf(" – |");
                    continue;
                }
                std::printf(" %d (%.0f %%) |", it->second.first,
                            100.0 * it->second.first / it->second.second);
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}
BENCHMARK(BM_Table)->Iterations(1);

// Every score of the table and the cascade on all the marked pictures at
// hand, judged as batch head --faces judges (facetruth's reader, the hit
// rule and matching of imaging/HeadMarks.h):
//   faces-dev        150 grey office pictures, one face each
//   faces-color-dev  151 colour photos with 674 faces (56 with two or more)
//                    and 68 without a face
// read from the fixtures at run time. Per set and detector:
//   found      pictures with faces whose best head hits one (--top 1)
//   false      best heads that hit no face, over all pictures (--top 1)
//   claims     pictures without a face where the detector gives a head
//   faces      marked faces taken by the best 10 heads (--top 10)
//   both       pictures with two or more faces whose best two heads take
//              two (--top 10; a search for more heads may look further and
//              find a better best one than a search for one)
//   ms         time per picture of the search for one head, one thread
// A score answers heads at or above its threshold (its minScore, as
// shipped); the cascade gives every box (scaleFactor 1.1, minNeighbors 3),
// biggest first, each made a head as the network's boxes are
// (detectors::headOf).
struct MarkedPicture {
    std::string name;
    TBitmap image;
    std::vector<FaceBox> faces;
};

const char* const kMarkedSets[] = {"faces-dev", "faces-color-dev"};

const std::vector<MarkedPicture>& markedSet(int set) {
    static std::map<int, std::vector<MarkedPicture>> sets;
    if (const auto known = sets.find(set); known != sets.end()) return known->second;
    std::vector<MarkedPicture>& all = sets[set];
    if (fixturesDir().empty()) return all;
    const QString dir = QString::fromStdString(fixturesDir()) + "/" + kMarkedSets[set];
    QuietDecoders quiet;
    for (const facetruth::MarkedPicture& m : facetruth::readFaceTruth(dir + "/truth.json"))
        all.push_back({m.name.toStdString(), readSourceImage(dir + "/" + m.name), m.boxes});
    return all;
}

struct MarkedTally {
    int pictures = 0, withFaces = 0, found = 0;
    int faces = 0, taken = 0, falseHeads = 0;
    int without = 0, claims = 0;
    int several = 0, both = 0;
    double ms = 0;
};
std::map<std::string, std::map<std::string, MarkedTally>>& markedTable() {
    static std::map<std::string, std::map<std::string, MarkedTally>> rows;
    return rows;
}

constexpr int kMarkedTop = 10;

// Runs `detect(picture, 1)` (the best head, or none) over the set once per
// iteration, timed, and `detect(picture, kMarkedTop)` once; the heads judged.
template <class Detect>
void measureMarked(benchmark::State& state, const std::string& row, Detect&& detect) {
    const int set = int(state.range(0));
    const std::vector<MarkedPicture>& all = markedSet(set);
    if (all.empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    std::vector<std::vector<HeadAnswer>> bests(all.size());
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < all.size(); ++i)
            bests[i] = detect(all[i].image, 1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs += std::int64_t(all.size());
    }
    MarkedTally t;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::vector<HeadAnswer> heads = detect(all[i].image, kMarkedTop);
        const std::vector<FaceBox>& faces = all[i].faces;
        const HeadMatch first = matchHeads(bests[i], faces);
        ++t.pictures;
        t.falseHeads += first.falseHeads;
        t.faces += int(faces.size());
        t.taken += matchHeads(heads, faces).hits;
        if (faces.empty()) {
            ++t.without;
            t.claims += !bests[i].empty();
            continue;
        }
        ++t.withFaces;
        t.found += first.hits;
        if (faces.size() >= 2) {
            ++t.several;
            const std::span<const HeadAnswer> two(heads.data(),
                                                  std::min<std::size_t>(2, heads.size()));
            t.both += matchHeads(two, faces).hits >= 2;
        }
    }
    t.ms = 1000 * seconds / double(runs);
    markedTable()[kMarkedSets[set]][row] = t;
    state.counters["found"] = t.withFaces ? double(t.found) / t.withFaces : 0;
    state.counters["claims"] = t.without ? double(t.claims) / t.without : 0;
    state.counters["ms/picture"] = t.ms;
}

void BM_MarkedScore(benchmark::State& state) {
    const std::span<const HeadScoreRow> rows = headScores();
    const HeadScoreRow& row = rows[std::size_t(state.range(1))];
    measureMarked(state, std::string(row.name), [&](const TBitmap& p, int top) {
        return findHeads({.row = &row, .top = top}, p).heads;
    });
}
// Every row of the table: its index runs over the table's rows.
void markedScoreArgs(benchmark::internal::Benchmark* b) {
    for (int set = 0; set < 2; ++set)
        for (int row = 0; row < int(headScores().size()); ++row)
            b->Args({set, row});
}
BENCHMARK(BM_MarkedScore)
    ->ArgNames({"set", "score"})
    ->Apply(markedScoreArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_MarkedCascade(benchmark::State& state) {
#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
    if (!cascade().loaded) {
        state.SkipWithError("the frontal-face cascade does not load");
        return;
    }
    measureMarked(state, "OpenCV cascade", [&](const TBitmap& p, int top) {
        std::vector<cv::Rect> found = cascade().faces(p);
        std::sort(found.begin(), found.end(),
                  [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
        std::vector<HeadAnswer> heads;
        for (const cv::Rect& r : found) {
            if (heads.size() == std::size_t(top)) break;
            detectors::NetworkFace f;
            f.x = float(r.x);
            f.y = float(r.y);
            f.width = float(r.width);
            f.height = float(r.height);
            f.confidence = 1;
            const detectors::NetworkHead h = detectors::headOf(f);
            HeadAnswer a;
            a.x = h.x;
            a.y = h.y;
            a.radius = h.radius;
            a.score = h.score;
            heads.push_back(a);
        }
        return heads;
    });
#else
    state.SkipWithError("OpenCV or its frontal-face cascade (opencv-data) is not installed");
#endif
}
BENCHMARK(BM_MarkedCascade)
    ->ArgNames({"set"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_MarkedTable(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (markedTable().empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    for (const auto& [set, rows] : markedTable()) {
        std::printf("\n%s\n| detector | found | false heads | claims without a face | faces "
                    "(top %d) | both of several | ms/picture |\n|---|---|---|---|---|---|---|\n",
                    set.c_str(), kMarkedTop);
        for (const auto& [row, t] : rows)
            std::printf("| %s | %d/%d | %d/%d | %d/%d | %d/%d | %d/%d | %.2f |\n", row.c_str(),
                        t.found, t.withFaces, t.falseHeads, t.pictures, t.claims, t.without,
                        t.taken, t.faces, t.both, t.several, t.ms);
    }
    std::printf("\n");
}
BENCHMARK(BM_MarkedTable)->Iterations(1);

} // namespace

namespace {

// The marked sets halved: the learned stage's defaults were learned on the
// even entries of each truth.json (0, 2, …), so the odd ones measure it on
// pictures it has not seen. Per picture the first answer: a face found when
// it hits a marked face (headHits, for the cascade its rule above), a false
// head when it hits none; on a picture without faces any answer is a claim.
// Beside the shipped numbers, the stage is fitted afresh on each half and
// judged on the other (both directions), and the table ends with the faces
// within the stage's reach: the most any stage over these candidates finds.
struct Marked {
    Picture picture;
    bool odd = false;
};
const std::vector<Marked>& markedHalves() {
    static const std::vector<Marked> all = [] {
        std::vector<Marked> pictures;
        const std::string dir = fixturesDir();
        if (dir.empty()) return pictures;
        QuietDecoders quiet;
        for (const char* set : {"faces-dev", "faces-color-dev"}) {
            QFile file(QString::fromStdString(dir + "/" + set + "/truth.json"));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
            for (int i = 0; i < entries.size(); ++i) {
                const QJsonObject o = entries[i].toObject();
                Marked m;
                m.odd = i % 2 == 1;
                m.picture.name = o["file"].toString().toStdString();
                m.picture.group = set;
                m.picture.image =
                    readSourceImage(QString::fromStdString(dir + "/" + set + "/" + m.picture.name));
                for (const QJsonValue& f : o["faces"].toArray()) {
                    const QJsonObject b = f.toObject();
                    m.picture.faces.push_back({b["x"].toDouble(), b["y"].toDouble(),
                                               b["w"].toDouble(), b["h"].toDouble()});
                }
                pictures.push_back(std::move(m));
            }
        }
        return pictures;
    }();
    return all;
}

struct HalfRow {
    int faces = 0, found = 0, none = 0, claimed = 0, falseHeads = 0;
    double ms = 0;
};

// The rows of a halves table, keyed "set|detector", as a Markdown table.
void printHalfRows(const std::map<std::string, HalfRow>& rows) {
    std::printf("\n| set | detector | faces found | claims on pictures without faces | false "
                "heads | ms/picture |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, r] : rows) {
        const std::size_t bar = key.find('|');
        std::printf("| %s | %s | %d/%d | %d/%d | %d | %.2f |\n", key.substr(0, bar).c_str(),
                    key.substr(bar + 1).c_str(), r.found, r.faces, r.claimed, r.none, r.falseHeads,
                    r.ms / (r.faces + r.none));
    }
}

void BM_MarkedHalves(benchmark::State& state) {
    for (auto _ : state) {
    }
    const std::vector<Marked>& all = markedHalves();
    if (all.empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    const HeadScoreRow& face = headScore("face");
    std::vector<double> open = face.defaults(), learned = face.defaults();
    open[face.numberIndex("stage")] = -50;
    learned[face.numberIndex("stage")] = facescore::kLearnedStage;
    // (set, half, detector) → row
    std::map<std::string, HalfRow> rows;
    auto count = [&](const std::string& key, const Picture& p, bool answered, bool hit, double ms) {
        HalfRow& r = rows[key];
        if (p.faces.empty()) {
            ++r.none;
            r.claimed += answered;
        } else {
            ++r.faces;
            r.found += answered && hit;
        }
        r.falseHeads += answered && !hit;
        r.ms += ms;
    };
    // The stage fitted afresh on each half (both sets' pictures of it, as
    // fit face learns) and judged on the other: the fit's own rule measured
    // on pictures it has not seen, in both directions.
    std::array<std::vector<double>, 2> fitted;
    for (const bool odd : {false, true}) {
        FaceStageSamples samples;
        for (const Marked& m : all) {
            if (m.odd != odd) continue;
            std::vector<FaceBox> boxes;
            for (const Box& b : m.picture.faces)
                boxes.push_back({b.x, b.y, b.w, b.h});
            samples.add(m.picture.image, boxes);
        }
        fitted[odd] = fitFaceStage(samples).numbers;
    }
    // The most the stage can find: pictures where some candidate it judges
    // (from minScore up, as the search for one head takes them) lies on a
    // marked face. A stage that refuses every false candidate finds these
    // and no more.
    std::map<std::string, std::pair<int, int>> bound; // (set, half) → (within reach, faces)
    const std::int32_t minScore = face.minScore(open);
    for (const Marked& m : all) {
        const Picture& p = m.picture;
        const std::string where = p.group + (m.odd ? " odd" : " even");
        const std::vector<double>* choices[] = {&open, &learned, &fitted[!m.odd]};
        const char* names[] = {"face, stage open", "face, learned stage",
                               "face, stage fitted on the other half"};
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            const HeadFinding f = findHeads({.row = &face, .numbers = *choices[k]}, p.image);
            const double ms =
                1000 *
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bool hit = false;
            for (const Box& b : p.faces)
                hit = hit || (f.found && headHits(f.heads.front(), b));
            count(where + "|" + names[k], p, f.found, hit, ms);
        }
        if (!p.faces.empty()) {
            const std::unique_ptr<HeadPicture> prepared =
                prepareHeadPicture(face, p.image, {}, open);
            bool reach = false;
            for (const HeadAnswer& a : headCandidates(*prepared)) {
                if (a.score < minScore) break;
                for (const Box& b : p.faces)
                    reach = reach || headHits(a, b);
            }
            bound[where].first += reach;
            ++bound[where].second;
        }
#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
        if (cascade().loaded) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<cv::Rect> found = cascade().faces(p.image);
            const double ms =
                1000 *
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool hit = !found.empty() && cascadeHits(biggest(found), p.faces);
            count(where + "|OpenCV cascade", p, !found.empty(), hit, ms);
        }
#endif
    }
    printHalfRows(rows);
    std::printf("\nFaces within the stage's reach (a candidate from minScore up on a face):\n");
    for (const auto& [where, b] : bound)
        std::printf("  %s: %d/%d\n", where.c_str(), b.first, b.second);
    std::printf("\n");
}
BENCHMARK(BM_MarkedHalves)->Iterations(1);

} // namespace

namespace {

// A gradient-orientation template as the face score's second stage, measured
// on the marked halves beside the cascade: fitted on one half, judged on the
// other, both ways. The face score runs at the lower floor kJudgeFloor, and
// each of its first kJudgeCandidates candidates (best score first) is
// resampled to a kSide × kSide grey square over its face (half side
// kJudgeMargin × its radius) and described by orientation histograms (cells
// of kCell pixels, kBins unsigned bins, blocks of 2 × 2 cells every
// kBlockStride cells, each L2-normalised and clipped at 0.2), the mean chroma
// of kChromaCells × kChromaCells cells, and the learned stage's 16 features.
// A logistic regression with an L2 penalty (kJudgePenalty, on standardised
// features, Newton's method) weighs them. Positives: every marked face (its
// square as marked, mirrored, shifted by 2 of the square's pixels four ways,
// and 10 % smaller and larger) and the candidates that hit one; negatives:
// every other candidate (off faces, and on a face at a size the hit rule
// refuses), on pictures with and without faces. A picture's answer is its
// candidate with the highest decision, a head when that reaches the
// threshold. The thresholds (one for grey pictures, one for colour ones) are
// fixed by a rule on the training half alone: the lowest whose false heads,
// from decisions out of a two-fold split of that half, stay within
// kJudgeFalseRate per picture.
//
// The printed held-out curve shows the faces found and false heads had the
// threshold been elsewhere; it is there to see whether any threshold would
// meet the cascade, not to choose one.
//
// When this was written it found fewer faces than the cascade on every held-
// out half (colour 41 and 48 against 59 and 58, grey 54 and 74 against 74 and
// 75) at about the cascade's false heads, and on neither colour half did
// any threshold reach the cascade's faces with no more false heads than it,
// so the face score does not use it.
constexpr int kSide = 32, kCell = 4, kBins = 9, kBlockStride = 2;
constexpr int kCells = kSide / kCell;
constexpr int kBlocks = (kCells - 2) / kBlockStride + 1;
constexpr int kHog = kBlocks * kBlocks * 4 * kBins;
constexpr int kChromaCells = 4;
constexpr int kChroma = 2 * kChromaCells * kChromaCells;
constexpr int kJudgeFeatures = kHog + kChroma + facescore::kFeatures;
constexpr int kJudgeCandidates = 40;
constexpr std::int32_t kJudgeFloor = 250;
constexpr double kJudgePenalty = 1000;
constexpr double kJudgeFalseRate = 0.02;
constexpr double kJudgeMargin = 1.5;
// A marked face's half width as the face score's radius gives it: its hits
// on the marked pictures have radii of a quarter to half the box's width,
// most near a third.
constexpr double kJudgeRadius = 1.0 / 3;

using JudgeVector = std::array<float, kJudgeFeatures>;

struct GreyPicture {
    int width = 0, height = 0;
    std::vector<float> grey;
};
struct JudgePlanes {
    GreyPicture grey, cb, cr;
};

GreyPicture greyOf(const TBitmap& p) {
    GreyPicture g;
    g.width = p.width();
    g.height = p.height();
    g.grey.resize(std::size_t(g.width) * std::size_t(g.height));
    for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* r = p.row(y);
        for (int x = 0; x < g.width; ++x)
            g.grey[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] =
                0.114f * r[3 * x] + 0.587f * r[3 * x + 1] + 0.299f * r[3 * x + 2];
    }
    return g;
}

// The square of half side `half` around (cx, cy), each of its pixels the mean
// of the picture's pixels under it (the edge pixels repeated beyond the
// picture), mirrored left to right when asked.
std::array<float, kSide * kSide> squareOf(const GreyPicture& g, double cx, double cy, double half,
                                          bool mirror) {
    std::array<float, kSide * kSide> out{};
    const double step = 2 * half / kSide;
    const int n = std::max(1, int(std::ceil(step)));
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            double sum = 0;
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u) {
                    const double px = cx - half + (i + (u + 0.5) / n) * step;
                    const double py = cy - half + (j + (v + 0.5) / n) * step;
                    const int x = std::clamp(int(std::floor(px)), 0, g.width - 1);
                    const int y = std::clamp(int(std::floor(py)), 0, g.height - 1);
                    sum += g.grey[std::size_t(y) * std::size_t(g.width) + std::size_t(x)];
                }
            out[std::size_t(j * kSide + (mirror ? kSide - 1 - i : i))] = float(sum / (n * n));
        }
    return out;
}

void describe(const std::array<float, kSide * kSide>& s, float* hog) {
    std::array<float, kCells * kCells * kBins> cells{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            auto at = [&](int px, int py) {
                return s[std::size_t(std::clamp(py, 0, kSide - 1) * kSide +
                                     std::clamp(px, 0, kSide - 1))];
            };
            const float gx = at(x + 1, y) - at(x - 1, y), gy = at(x, y + 1) - at(x, y - 1);
            const float magnitude = std::sqrt(gx * gx + gy * gy);
            double angle = std::atan2(gy, gx);
            if (angle < 0) angle += std::numbers::pi;
            const double bin = angle / std::numbers::pi * kBins - 0.5;
            const int b0 = int(std::floor(bin));
            const double f = bin - b0;
            const int c = (y / kCell) * kCells + x / kCell;
            cells[std::size_t(c * kBins + (b0 + kBins) % kBins)] += float(magnitude * (1 - f));
            cells[std::size_t(c * kBins + (b0 + 1) % kBins)] += float(magnitude * f);
        }
    int o = 0;
    for (int by = 0; by + 1 < kCells; by += kBlockStride)
        for (int bx = 0; bx + 1 < kCells; bx += kBlockStride) {
            float* block = hog + o;
            int k = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int b = 0; b < kBins; ++b)
                        block[k++] = cells[std::size_t(((by + dy) * kCells + bx + dx) * kBins + b)];
            for (int pass = 0; pass < 2; ++pass) {
                double norm = 1e-3;
                for (int i = 0; i < k; ++i)
                    norm += double(block[i]) * block[i];
                norm = std::sqrt(norm);
                for (int i = 0; i < k; ++i)
                    block[i] = std::min(float(block[i] / norm), pass == 0 ? 0.2f : 1.0f);
            }
            o += k;
        }
}

JudgePlanes planesOf(const TBitmap& p) {
    JudgePlanes planes;
    planes.grey = greyOf(p);
    planes.cb = planes.cr = planes.grey;
    for (int y = 0; y < p.height(); ++y) {
        const std::uint8_t* r = p.row(y);
        for (int x = 0; x < p.width(); ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(p.width()) + std::size_t(x);
            const float grey = planes.grey.grey[at];
            planes.cb.grey[at] = 0.564f * (r[3 * x] - grey);
            planes.cr.grey[at] = 0.713f * (r[3 * x + 2] - grey);
        }
    }
    return planes;
}

JudgeVector judgeVector(const JudgePlanes& g, double cx, double cy, double half, bool mirror,
                        const FaceFeatures& features) {
    JudgeVector v{};
    describe(squareOf(g.grey, cx, cy, half, mirror), v.data());
    int o = kHog;
    for (const GreyPicture* plane : {&g.cb, &g.cr}) {
        const auto s = squareOf(*plane, cx, cy, half, mirror);
        constexpr int c = kSide / kChromaCells;
        for (int j = 0; j < kChromaCells; ++j)
            for (int i = 0; i < kChromaCells; ++i) {
                double sum = 0;
                for (int y = j * c; y < (j + 1) * c; ++y)
                    for (int x = i * c; x < (i + 1) * c; ++x)
                        sum += s[std::size_t(y * kSide + x)];
                v[std::size_t(o++)] = float(sum / (c * c));
            }
    }
    for (int f = 0; f < facescore::kFeatures; ++f)
        v[std::size_t(o + f)] = float(features[std::size_t(f)]);
    return v;
}

struct JudgeCandidate {
    JudgeVector x{};
    bool hit = false; // on a marked face, by the hit rule
};
struct JudgePicture {
    std::string where; // set and half
    bool odd = false;
    int fold = 0; // the two-fold split within its half
    int faces = 0;
    std::vector<JudgeCandidate> candidates;
    std::vector<JudgeVector> marked; // the marked faces and their copies
};

JudgePicture judgePicture(const Marked& m, const std::vector<double>& numbers) {
    const HeadScoreRow& face = headScore("face");
    const Picture& p = m.picture;
    const JudgePlanes g = planesOf(p.image);
    const std::unique_ptr<HeadPicture> prepared = prepareHeadPicture(face, p.image, {}, numbers);
    JudgePicture j;
    j.where = p.group + (m.odd ? " odd" : " even");
    j.odd = m.odd;
    j.faces = int(p.faces.size());
    for (const HeadAnswer& a : headCandidates(*prepared)) {
        if (a.score < kJudgeFloor || j.candidates.size() == std::size_t(kJudgeCandidates)) break;
        const HeadExplanation e = explainPlacement(*prepared, a.placement);
        JudgeCandidate c;
        c.x = judgeVector(g, a.x + edges::kShift, a.y + edges::kShift, kJudgeMargin * a.radius,
                          false, faceFeatures(e.answer.score, e.parts));
        for (const Box& b : p.faces)
            c.hit = c.hit || headHits(a, b);
        j.candidates.push_back(c);
    }
    for (const Box& b : p.faces) {
        const double cx = b.x + b.w / 2, cy = b.y + b.h / 2,
                     half = kJudgeMargin * kJudgeRadius * b.w;
        Placement at;
        if (!nearestPlacement(*prepared, std::int32_t(std::lround(cx)) - edges::kShift,
                              std::int32_t(std::lround(cy)) - edges::kShift,
                              std::int32_t(std::lround(kJudgeRadius * b.w)), at))
            continue;
        const HeadExplanation e = explainPlacement(*prepared, at);
        const FaceFeatures features = faceFeatures(e.answer.score, e.parts);
        const double shift = 2 * (2 * half / kSide);
        j.marked.push_back(judgeVector(g, cx, cy, half, false, features));
        j.marked.push_back(judgeVector(g, cx, cy, half, true, features));
        for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            j.marked.push_back(
                judgeVector(g, cx + dx * shift, cy + dy * shift, half, false, features));
        for (const double scale : {0.9, 1.1})
            j.marked.push_back(judgeVector(g, cx, cy, scale * half, false, features));
    }
    return j;
}

struct JudgeModel {
    std::array<double, kJudgeFeatures> mean{}, spread{}, weight{};
    double bias = 0;
    double decision(const JudgeVector& x) const {
        double d = bias;
        for (std::size_t f = 0; f < std::size_t(kJudgeFeatures); ++f)
            d += weight[f] * (x[f] - mean[f]) / spread[f];
        return d;
    }
};

template <class Take> JudgeModel fitJudge(const std::vector<JudgePicture>& pictures, Take&& take) {
    std::vector<const JudgeVector*> x;
    std::vector<double> y;
    for (const JudgePicture& p : pictures) {
        if (!take(p)) continue;
        for (const JudgeCandidate& c : p.candidates) {
            x.push_back(&c.x);
            y.push_back(c.hit);
        }
        for (const JudgeVector& v : p.marked) {
            x.push_back(&v);
            y.push_back(1);
        }
    }
    JudgeModel model;
    const std::size_t n = x.size(), F = kJudgeFeatures, m = F + 1;
    for (std::size_t f = 0; f < F; ++f) {
        double sum = 0, square = 0;
        for (const JudgeVector* v : x)
            sum += (*v)[f];
        model.mean[f] = sum / double(n);
        for (const JudgeVector* v : x)
            square += ((*v)[f] - model.mean[f]) * ((*v)[f] - model.mean[f]);
        model.spread[f] = std::max(std::sqrt(square / double(n)), 1e-6);
    }
    std::vector<double> z(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t f = 0; f < F; ++f)
            z[i * m + f] = ((*x[i])[f] - model.mean[f]) / model.spread[f];
        z[i * m + F] = 1;
    }
    std::vector<double> beta(m, 0.0);
    for (int iteration = 0; iteration < 30; ++iteration) {
        std::vector<double> hessian(m * m, 0.0), gradient(m, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = &z[i * m];
            double eta = 0;
            for (std::size_t k = 0; k < m; ++k)
                eta += beta[k] * row[k];
            const double p = 1 / (1 + std::exp(-eta));
            const double w = std::max(p * (1 - p), 1e-12);
            for (std::size_t a = 0; a < m; ++a) {
                gradient[a] += (y[i] - p) * row[a];
                const double wa = w * row[a];
                for (std::size_t b = 0; b <= a; ++b)
                    hessian[a * m + b] += wa * row[b];
            }
        }
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t b = 0; b < a; ++b)
                hessian[b * m + a] = hessian[a * m + b];
        for (std::size_t f = 0; f < F; ++f) {
            gradient[f] -= kJudgePenalty * beta[f];
            hessian[f * m + f] += kJudgePenalty;
        }
        if (!solveSymmetric(hessian, gradient, m)) break;
        double step = 0;
        for (std::size_t k = 0; k < m; ++k) {
            beta[k] += gradient[k];
            step = std::max(step, std::fabs(gradient[k]));
        }
        if (step < 1e-8) break;
    }
    for (std::size_t f = 0; f < F; ++f)
        model.weight[f] = beta[f];
    model.bias = beta[F];
    return model;
}

// A picture's best candidate by the model: its decision and whether it hits.
std::pair<double, bool> judged(const JudgeModel& model, const JudgePicture& p) {
    std::pair<double, bool> best{-1e300, false};
    for (const JudgeCandidate& c : p.candidates) {
        const double d = model.decision(c.x);
        if (d > best.first) best = {d, c.hit};
    }
    return best;
}

// Whether the face score takes the picture for a colour one (its colour
// weight above 0): grey and colour pictures get thresholds of their own, as
// the score weighs them apart.
bool colourful(const JudgePicture& p) {
    return !p.candidates.empty() &&
           p.candidates.front().x[std::size_t(kHog + kChroma + facescore::kFeatureColour)] > 0;
}

// The lowest threshold whose false heads over these (decision, hit) answers
// stay within kJudgeFalseRate of the pictures.
double thresholdOf(std::vector<std::pair<double, bool>> answers, int pictures) {
    std::sort(answers.begin(), answers.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    double threshold = 1e300;
    int falseHeads = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        falseHeads += !answers[i].second;
        if (falseHeads > kJudgeFalseRate * pictures) break;
        if (i + 1 == answers.size() || answers[i + 1].first < answers[i].first)
            threshold = answers[i].first;
    }
    return threshold;
}

void BM_TemplateJudge(benchmark::State& state) {
    for (auto _ : state) {
    }
    const std::vector<Marked>& all = markedHalves();
    if (all.empty()) {
        state.SkipWithError(kMissing.c_str());
        return;
    }
    const HeadScoreRow& face = headScore("face");
    std::vector<double> numbers = face.defaults();
    numbers[face.numberIndex(kMinScoreKey)] = kJudgeFloor;
    std::vector<JudgePicture> pictures;
    std::array<int, 2> counter{};
    const auto gatherStart = std::chrono::steady_clock::now();
    for (const Marked& m : all) {
        pictures.push_back(judgePicture(m, numbers));
        pictures.back().fold = counter[m.odd]++ % 2;
    }
    // The first stage at the lower floor, the parts and the descriptors of
    // its candidates, per picture (the decisions cost little beside them).
    const double gatherMs =
        1000 *
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gatherStart).count() /
        double(all.size());
    std::map<std::string, HalfRow> rows;
    std::map<std::string, std::pair<int, int>> reach;
    for (const JudgePicture& p : pictures)
        if (p.faces > 0) {
            bool r = false;
            for (const JudgeCandidate& c : p.candidates)
                r = r || c.hit;
            reach[p.where].first += r;
            ++reach[p.where].second;
        }
    for (const bool trainOdd : {false, true}) {
        // The thresholds from the training half alone, on decisions out of a
        // two-fold split of it.
        std::array<std::vector<std::pair<double, bool>>, 2> outOfFold; // grey, colour
        std::array<int, 2> trainPictures{};
        for (int fold = 0; fold < 2; ++fold) {
            const JudgeModel model = fitJudge(pictures, [&](const JudgePicture& p) {
                return p.odd == trainOdd && p.fold != fold;
            });
            for (const JudgePicture& p : pictures)
                if (p.odd == trainOdd && p.fold == fold) {
                    ++trainPictures[colourful(p)];
                    if (!p.candidates.empty()) outOfFold[colourful(p)].push_back(judged(model, p));
                }
        }
        const std::array<double, 2> threshold = {thresholdOf(outOfFold[0], trainPictures[0]),
                                                 thresholdOf(outOfFold[1], trainPictures[1])};
        const JudgeModel model =
            fitJudge(pictures, [&](const JudgePicture& p) { return p.odd == trainOdd; });
        std::printf("template judge fitted on the %s half: thresholds grey %.3f, colour %.3f\n",
                    trainOdd ? "odd" : "even", threshold[0], threshold[1]);
        // The held-out curve, best decision first, every tenth picture: the
        // faces found and false heads per set had the threshold been there
        // (to see whether any threshold would meet the cascade; never used to
        // choose one).
        std::vector<std::pair<std::pair<double, bool>, const JudgePicture*>> held;
        for (const JudgePicture& p : pictures)
            if (p.odd != trainOdd && !p.candidates.empty()) held.push_back({judged(model, p), &p});
        std::sort(held.begin(), held.end(),
                  [](const auto& a, const auto& b) { return a.first.first > b.first.first; });
        std::map<std::string, std::array<int, 2>> curve; // found, false heads
        for (std::size_t i = 0; i < held.size(); ++i) {
            curve[held[i].second->where][held[i].first.second ? 0 : 1] += 1;
            if (i % 10 != 9 && i + 1 != held.size()) continue;
            std::printf("  at %6.2f:", held[i].first.first);
            for (const auto& [where, t] : curve)
                std::printf("  %s %d found, %d false", where.c_str(), t[0], t[1]);
            std::printf("\n");
        }
        for (const JudgePicture& p : pictures) {
            if (p.odd == trainOdd) continue;
            const auto [d, hit] =
                p.candidates.empty() ? std::pair{-1e300, false} : judged(model, p);
            HalfRow& r = rows[p.where + "|template judge, fitted on the other half"];
            const bool answered = d >= threshold[colourful(p)];
            if (p.faces == 0) {
                ++r.none;
                r.claimed += answered;
            } else {
                ++r.faces;
                r.found += answered && hit;
            }
            r.falseHeads += answered && !hit;
            r.ms += gatherMs;
        }
    }
#if defined(QUORVANE_HAVE_OPENCV) && defined(QUORVANE_FACE_CASCADE)
    if (cascade().loaded)
        for (const Marked& m : all) {
            const Picture& p = m.picture;
            const auto start = std::chrono::steady_clock::now();
            const std::vector<cv::Rect> found = cascade().faces(p.image);
            const double ms =
                1000 *
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool hit = !found.empty() && cascadeHits(biggest(found), p.faces);
            HalfRow& r = rows[p.group + (m.odd ? " odd" : " even") + "|OpenCV cascade"];
            if (p.faces.empty()) {
                ++r.none;
                r.claimed += !found.empty();
            } else {
                ++r.faces;
                r.found += !found.empty() && hit;
            }
            r.falseHeads += !found.empty() && !hit;
            r.ms += ms;
        }
#endif
    printHalfRows(rows);
    std::printf("\nFaces within the judge's reach (one of its candidates on a face):\n");
    for (const auto& [where, b] : reach)
        std::printf("  %s: %d/%d\n", where.c_str(), b.first, b.second);
    std::printf("\n");
}
BENCHMARK(BM_TemplateJudge)->Iterations(1);

} // namespace
