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
// judges; BM_MarkedTable prints their table (see there).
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
            bool hit = false;
            if (!found.empty()) {
                const cv::Rect r = biggest(found);
                const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
                for (const Box& b : p.faces) {
                    const double ix = std::max(0.0, std::min(r.x + r.width + 0.0, b.x + b.w) -
                                                        std::max(r.x + 0.0, b.x));
                    const double iy = std::max(0.0, std::min(r.y + r.height + 0.0, b.y + b.h) -
                                                        std::max(r.y + 0.0, b.y));
                    const double inter = ix * iy;
                    const double iou = inter / (double(r.area()) + b.w * b.h - inter);
                    hit = hit || (b.contains(cx, cy) && iou >= 0.3);
                }
            }
            count(where + "|OpenCV cascade", p, !found.empty(), hit, ms);
        }
#endif
    }
    std::printf("\n| set | detector | faces found | claims on pictures without faces | false "
                "heads | ms/picture |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, r] : rows) {
        const std::size_t bar = key.find('|');
        std::printf("| %s | %s | %d/%d | %d/%d | %d | %.2f |\n", key.substr(0, bar).c_str(),
                    key.substr(bar + 1).c_str(), r.found, r.faces, r.claimed, r.none, r.falseHeads,
                    r.ms / (r.faces + r.none));
    }
    std::printf("\nFaces within the stage's reach (a candidate from minScore up on a face):\n");
    for (const auto& [where, b] : bound)
        std::printf("  %s: %d/%d\n", where.c_str(), b.first, b.second);
    std::printf("\n");
}
BENCHMARK(BM_MarkedHalves)->Iterations(1);

} // namespace
