// _quorvane: the layers under quorvane-cli for Python. The public module
// (quorvane/__init__.py) checks the arguments' types, names them and writes
// the docstrings; everything here works on checked values, raises our
// messages (translated to ValueError) and releases the GIL while it works.

#include "detectors/ProgramHeadScores.h"
#include "python/Arrays.h"
#include "python/BatchTasks.h"

#include "base/Exceptions.h"
#include "base/Version.h"
#include "files/FileNames.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/Scores.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"
#include "jobs/FitParts.h"
#include "jobs/Fitting.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "jobs/UsageError.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureDrawing.h"
#include "pictures/PictureFile.h"
#include "pictures/QuietStart.h"
#include "pictures/TPicture.h"
#include "presets/Preset.h"

#include <QGuiApplication>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace py = pybind11;

namespace {

QString pathOf(const py::bytes& path) {
    const std::string_view bytes = path;
    // No file name holds a NUL: the system would read the name only up to it,
    // and "a.bmp\0.ppm" would open a.bmp.
    if (bytes.find('\0') != std::string_view::npos)
        throw std::invalid_argument("A file name holds a NUL byte, which no file name can");
    return files::decodeName(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

py::bytes bytesOf(const QString& name) {
    const QByteArray bytes = files::encodeName(name);
    return py::bytes(bytes.constData(), std::size_t(bytes.size()));
}

// Messages carry file names as bytes; shown as names are decoded.
std::string shown(const char* message) {
    return files::decodeName(QByteArray(message)).toStdString();
}

// The preset a call's bounds make: the defaults, with the JSON text given
// (a preset file's text) over them; EConvertError naming a bad key.
presets::Preset presetOf(const std::string& json) {
    if (json.empty()) return presets::defaultPreset();
    return presets::parsePreset(QByteArray::fromStdString(json));
}

const imaging::PixelRule& ruleOf(const std::string& command) {
    if (const imaging::PixelRule* rule = findRule(imaging::pixelRules(), command)) return *rule;
    throw std::invalid_argument(noRuleMessage(imaging::pixelRules(), command));
}

// The source and work images of the rule calls on one thread, kept between
// calls for pictures up to kKeptPixels: a camera frame or a full-HD picture
// after another of its size needs no memory of its own, which a fresh
// allocation (the pages faulted in and cleared) would cost several times the
// rule itself. Larger pictures take their images for the call only.
constexpr std::int64_t kKeptPixels = std::int64_t(1) << 22;

struct RuleImages {
    TBitmap source, work;
};

template <typename Work> auto withRuleImages(const py::object& image, Work&& work) {
    thread_local RuleImages kept;
    RuleImages own;
    const py::array array = py::reinterpret_borrow<py::array>(image);
    const bool keep = py::isinstance<py::array>(image) && array.ndim() == 3 &&
                      std::int64_t(array.shape(0)) * array.shape(1) <= kKeptPixels;
    RuleImages& images = keep ? kept : own;
    python::toBitmap(image, images.source);
    return work(images);
}

// A rule with its bounds worked out once.
class Prepared {
public:
    Prepared(const std::string& command, const std::string& boundsJson)
        : Prepared(ruleOf(command), presetOf(boundsJson)) {}
    // The rule as a preset file gives it, with the learned model its section
    // names.
    static Prepared fromPresetFile(const std::string& command, const py::bytes& path) {
        return Prepared(ruleOf(command), presets::loadPresetFile(pathOf(path)));
    }
    // The rule with these values (a fit's: the model packed after the bounds).
    static Prepared fromValues(const std::string& command, const std::vector<double>& values) {
        const imaging::PixelRule& rule = ruleOf(command);
        presets::Preset preset = presets::defaultPreset();
        preset.bounds[std::string(rule.command)] = values;
        return Prepared(rule, std::move(preset));
    }
    std::vector<double> values() const {
        const std::span<const double> v = m_prepared.bounds();
        return {v.begin(), v.end()};
    }

    // A colour rule decides the array's RGB bytes as they lie, into the
    // result's; the edge map, which looks beyond one pixel, works on the
    // program's own image.
    py::array_t<std::uint8_t> run(const py::object& image) const {
        if (m_prepared.decidesPixels()) {
            const auto in = python::checkedImage(image);
            py::array_t<std::uint8_t> out({in.shape(0), in.shape(1), py::ssize_t(3)});
            const std::uint8_t* from = in.data();
            std::uint8_t* to = out.mutable_data();
            const std::size_t count = std::size_t(in.shape(0)) * std::size_t(in.shape(1));
            py::gil_scoped_release released;
            m_prepared.runPixels(from, to, count, imaging::ChannelOrder::Rgb);
            return out;
        }
        return withRuleImages(image, [&](RuleImages& images) {
            {
                py::gil_scoped_release released;
                m_prepared.run(images.source, images.work);
            }
            return python::toArray(images.work);
        });
    }

    py::array_t<bool> mask(const py::object& image) const {
        return withRuleImages(image, [&](RuleImages& images) {
            std::vector<std::uint8_t> predicted;
            {
                py::gil_scoped_release released;
                m_prepared.run(images.source, images.work);
                predicted =
                    imaging::predictedMask(m_rule, images.source, images.work, m_prepared.bounds());
            }
            return python::toMask(predicted, images.source.width(), images.source.height());
        });
    }

    // The rule's section of the preset: its bounds under their preset keys.
    std::string boundsJson() const { return presets::presetJson(m_preset).toStdString(); }

private:
    Prepared(const imaging::PixelRule& rule, presets::Preset preset)
        : m_rule(rule), m_preset(std::move(preset)),
          m_prepared(m_rule, presets::boundsOf(m_preset, m_rule), imaging::pixelKernels()) {}

    const imaging::PixelRule& m_rule;
    presets::Preset m_preset;
    imaging::PreparedRule m_prepared;
};

py::tuple explain(const std::string& command, int r, int g, int b, const std::string& boundsJson) {
    const imaging::PixelRule& rule = ruleOf(command);
    const presets::Preset preset = presetOf(boundsJson);
    const imaging::Explanation e = imaging::explainColour(
        rule, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), presets::boundsOf(preset, rule));
    py::list channels;
    for (const imaging::ChannelValue& channel : e.channels)
        channels.append(py::make_tuple(std::string(channel.name), channel.value));
    return py::make_tuple(e.accepted, channels, std::string(e.decidingBound));
}

py::dict scores(const py::object& predicted, const py::object& truth) {
    const auto p = python::checkedMask(predicted, "predicted");
    const auto t = python::checkedMask(truth, "truth");
    if (p.shape(0) != t.shape(0) || p.shape(1) != t.shape(1))
        throw py::value_error("predicted is " + std::to_string(p.shape(0)) + " x " +
                              std::to_string(p.shape(1)) + " and truth " +
                              std::to_string(t.shape(0)) + " x " + std::to_string(t.shape(1)) +
                              ": they must be the same size");
    std::int64_t counts[2][2] = {};
    {
        // Read as the bytes they are: a bool array may hold any nonzero byte
        // for true (a view of other bytes), which as a C++ bool would be
        // neither true nor false, and as an index would lie past the counts.
        const auto* a = reinterpret_cast<const std::uint8_t*>(p.data());
        const auto* b = reinterpret_cast<const std::uint8_t*>(t.data());
        const std::size_t n = std::size_t(p.size());
        py::gil_scoped_release released;
        for (std::size_t i = 0; i < n; ++i)
            ++counts[a[i] != 0][b[i] != 0];
    }
    const imaging::Scores s =
        imaging::scoresFromCounts(counts[1][1], counts[1][0], counts[0][1], counts[0][0]);
    py::dict out;
    out["tp"] = s.tp;
    out["fp"] = s.fp;
    out["fn"] = s.fn;
    out["tn"] = s.tn;
    out["precision"] = s.precision;
    out["recall"] = s.recall;
    out["f1"] = s.f1;
    out["iou"] = s.iou;
    return out;
}

int reductionOf(const std::string& scale) {
    const std::optional<int> reduction = presets::reductionOfScale(QString::fromStdString(scale));
    if (!reduction) throw std::invalid_argument("scale needs 1, 0.5, 0.25 or auto, not " + scale);
    return *reduction;
}

// A head search as quorvane-cli head and track ask for it: the preset's
// request with the radii and the scale given, then the score and its numbers
// chosen as the command line chooses them. Refusals name the Python
// parameters (min_radius, max_radius), not the command line's options.
imaging::HeadRequest requestOf(const presets::Preset& preset, int minRadius, int maxRadius,
                               const std::string& scale, const std::string& score,
                               const std::map<std::string, double>& given) {
    const int reduction = reductionOf(scale);
    checkRadii(minRadius, maxRadius, "min_radius", "max_radius");
    imaging::HeadRequest request = headRequestOf(preset);
    request.settings.minRadius = minRadius;
    request.settings.maxRadius = maxRadius;
    request.settings.reduction = reduction;
    chooseHeadScore(request, QString::fromStdString(score), given);
    return request;
}

py::tuple answer(const imaging::HeadAnswer& head) {
    return py::make_tuple(head.x, head.y, head.radius, head.score);
}

// The heads quorvane-cli head prints, by the command's own steps: its `top`
// best (none given: the command without --top), none when no head reaches
// the score's threshold.
py::list head(const py::object& image, int minRadius, int maxRadius, const std::string& scale,
              const std::string& score, const std::map<std::string, double>& given,
              std::optional<int> top, const std::string& presetJson) {
    const presets::Preset preset = presetOf(presetJson);
    imaging::HeadRequest request = requestOf(preset, minRadius, maxRadius, scale, score, given);
    if (top) {
        if (*top < 1 || *top > kMaxTop)
            throw std::invalid_argument("top is " + std::to_string(*top) +
                                        ": it needs a whole number from 1 to " +
                                        std::to_string(kMaxTop));
        request.top = *top;
    }
    TBitmap source = python::toBitmap(image);
    imaging::HeadFinding found;
    {
        py::gil_scoped_release released;
        TBitmap work;
        found = imaging::findHeads(request, source, work);
        imaging::HeadDrawing().draw(request, found, source, work);
    }
    py::list heads;
    for (const imaging::HeadAnswer& head : found.heads)
        heads.append(answer(head));
    return heads;
}

// The head followed frame after frame as quorvane-cli track follows it: each
// frame searched near the last head, in full every few frames, the answer
// shown smoothed; nothing for a frame without a head. One frame at a time
// per tracker.
class Tracker {
public:
    Tracker(int minRadius, int maxRadius, const std::string& scale, const std::string& score,
            const std::map<std::string, double>& given, const std::string& presetJson) {
        const imaging::HeadRequest request =
            requestOf(presetOf(presetJson), minRadius, maxRadius, scale, score, given);
        m_following.emplace(*request.row, request.settings, request.numbers);
    }

    py::object find(const py::object& image) {
        const TBitmap frame = python::toBitmap(image);
        imaging::FollowedFrame followed;
        {
            py::gil_scoped_release released;
            const std::lock_guard lock(m_mutex);
            followed = m_following->follow(frame);
        }
        if (!followed.finding.found) return py::none();
        return answer(followed.shown);
    }

private:
    std::mutex m_mutex;
    std::optional<imaging::HeadFollowing> m_following;
};

// Drawing a picture needs Qt's GUI application (fonts, the palette whose
// window colour is the background), never a display. It is made only for a
// drawing: importing the module leaves the process as it was, so a host may
// still make a Qt application of its own, and keeps it if it has one. Qt's
// application belongs to the process's main thread, the thread its events
// and its own objects live on, and a worker's thread (Dask's, any pool's) may
// end while the application lives on: so it is made only when a picture is
// first drawn on Python's main thread, on the offscreen platform (named on
// its command line: the environment that child processes inherit is left
// alone), and lives as long as the process. No other thread can make it for
// the main thread, so a first drawing on another thread is refused with what
// to do. Once made, drawings run on any thread at once: each paints a canvas
// of its own, and Qt's fonts may be used from any thread.
bool onMainThread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// True when the process has a GUI application: one it had, or one made now
// because this is the main thread and the process has no Qt application.
// Needs the GIL.
bool makeGuiApplication() {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance() || !onMainThread()) return false;
    static int argc = 3;
    static char name[] = "quorvane", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    const RuntimeDirNoticeMuted quietStart;
    new QGuiApplication(argc, argv);
    return true;
}

void ensureGuiApplication() {
    if (makeGuiApplication()) return;
    if (QCoreApplication::instance())
        throw std::invalid_argument(
            "Drawing a picture needs a Qt GUI application, and this process has a Qt core one");
    throw std::invalid_argument(
        "Drawing a picture needs a Qt GUI application, which is made on the main thread: "
        "draw a picture there first (quorvane.read of an icon or a metafile) before another "
        "thread draws one");
}

// The picture drawn as quorvane-cli render draws it: at natural size over
// the window's background, or shrunk (never enlarged) to fit width × height.
TBitmap drawPictureFile(const QString& path, std::optional<std::pair<int, int>> fit) {
    const TPicture picture = loadPictureFile(path);
    checkDrawable(picture, path);
    const double factor = fit ? fitFactor(picture, QSize(fit->first, fit->second)) : 1.0;
    return bitmapFromRgb32(drawPicture(picture, drawingSize(picture, factor)));
}

// A picture file as an image: a bitmap, PNG, JPEG or PPM file as the commands
// read their input; an icon or a metafile (or any of the program's own
// formats when `fit` is given) drawn.
py::array_t<std::uint8_t> readPicture(const py::bytes& pathBytes,
                                      std::optional<std::pair<int, int>> fit) {
    const QString path = pathOf(pathBytes);
    const PictureFormat* format = pictureFormatOf(fileExtension(path).toLower().toStdString());
    const bool draws = fit || (format && format->kind != PictureKind::Bitmap);
    if (draws) ensureGuiApplication();
    TBitmap image;
    {
        py::gil_scoped_release released;
        image = draws ? drawPictureFile(path, fit) : readPixels(path);
    }
    return python::toArray(image);
}

// The pictures and masks of a fit or a curve: each a path (bytes, read as
// the commands read it) or an array (a mask as an H x W x 3 array, white for
// skin, made by the module); a mask of another size than its picture is
// refused naming it ("masks[2]" or its file).
struct Pairs {
    std::vector<std::pair<TBitmap, TBitmap>> pairs;
    VisitPair visit() const {
        return [this](std::size_t i, const UsePair& use) { use(pairs[i].first, pairs[i].second); };
    }
};

Pairs pairsOf(const py::list& pictures, const py::list& masks) {
    if (pictures.size() != masks.size())
        throw std::invalid_argument("images holds " + std::to_string(pictures.size()) +
                                    " pictures and masks " + std::to_string(masks.size()) +
                                    ": each picture needs its mask");
    Pairs out;
    const auto read = [](const py::handle item, const std::string& what, TBitmap& into) {
        if (py::isinstance<py::bytes>(item)) {
            const QString path = pathOf(item.cast<py::bytes>());
            py::gil_scoped_release released;
            into = readPixels(path);
            return files::messageName(path);
        }
        into = python::toBitmap(py::reinterpret_borrow<py::object>(item));
        return what;
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        TBitmap picture, mask;
        const std::string index = "[" + std::to_string(i) + "]";
        const std::string pictureName = read(pictures[i], "images" + index, picture);
        const std::string maskName = read(masks[i], "masks" + index, mask);
        if (mask.width() != picture.width() || mask.height() != picture.height())
            throw std::invalid_argument(
                "The mask " + maskName + " is " + std::to_string(mask.width()) + "x" +
                std::to_string(mask.height()) + ", not the picture's " +
                std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " (" +
                pictureName + ")");
        out.pairs.emplace_back(std::move(picture), std::move(mask));
    }
    return out;
}

imaging::FitObjective objectiveOf(const std::string& text) {
    try {
        return imaging::parseObjective(text);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("objective: ") + e.what());
    }
}

// quorvane-cli fit's search and check over the pairs: (values, objective
// text, score reached, tp, fp, fn, tn, precision, recall, f1, pictures).
py::tuple fit(const std::string& command, const py::list& pictures, const py::list& masks,
              const std::string& objective, const std::string& space, int levels) {
    FitRequest request;
    request.rule = &ruleOf(command);
    checkFittable(*request.rule);
    request.objective = objectiveOf(objective);
    request.space = imaging::parseHistogramSpace(space);
    if (levels < imaging::kHistogramLowestLevels || levels > imaging::kHistogramHighestLevels)
        throw std::invalid_argument("levels takes 32 to 64, not " + std::to_string(levels));
    request.levels = levels;
    const Pairs pairs = pairsOf(pictures, masks);
    FittedRule fitted;
    {
        py::gil_scoped_release released;
        fitted = fitRule(request, pairs.pairs.size(), pairs.visit());
    }
    const imaging::Scores& s = fitted.scores;
    return py::make_tuple(fitted.values, imaging::objectiveText(request.objective), fitted.reached,
                          s.tp, s.fp, s.fn, s.tn, s.precision, s.recall, s.f1, fitted.pictures);
}

// quorvane.dask.fit's parts (jobs/FitParts.h). A pair travels as (picture,
// relative name, mask), paths as bytes.
std::vector<FitPair> fitPairsOf(const py::list& given) {
    std::vector<FitPair> pairs;
    for (const py::handle item : given) {
        const py::tuple t = item.cast<py::tuple>();
        pairs.push_back({pathOf(t[0].cast<py::bytes>()), pathOf(t[1].cast<py::bytes>()),
                         pathOf(t[2].cast<py::bytes>())});
    }
    return pairs;
}

imaging::TruthSkin truthSkinNamed(const std::string& text) {
    if (text == "black") return imaging::TruthSkin::Black;
    if (text != "non-black")
        throw std::invalid_argument("truth_skin takes \"black\" or \"non-black\", not \"" + text +
                                    "\"");
    return imaging::TruthSkin::NonBlack;
}

FitRequest fitRequestOf(const std::string& command, const std::string& objective,
                        const std::string& space, int levels) {
    FitRequest request;
    request.rule = &ruleOf(command);
    checkFittable(*request.rule);
    request.objective = objectiveOf(objective);
    try {
        request.space = imaging::parseHistogramSpace(space);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("space: ") + e.what());
    }
    if (levels < imaging::kHistogramLowestLevels || levels > imaging::kHistogramHighestLevels)
        throw std::invalid_argument("levels takes 32 to 64, not " + std::to_string(levels));
    request.levels = levels;
    return request;
}

// The client's side of a fit from counts: the request checked and the
// pairs found, as quorvane-cli fit finds them (each input expanded, its mask
// under `truth` by batch --truth's rule).
py::list fitPlan(const std::string& command, const std::vector<py::bytes>& inputs,
                 const py::bytes& truth, const std::string& objective, const std::string& space,
                 int levels) {
    fitRequestOf(command, objective, space, levels);
    QStringList given;
    for (const py::bytes& input : inputs)
        given << pathOf(input);
    BatchSettings settings;
    settings.truth = pathOf(truth);
    std::vector<FitPair> pairs;
    {
        py::gil_scoped_release released;
        for (const BatchInput& input : expandInputs(given)) {
            if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
            pairs.push_back({input.path, input.relative, truthPath(settings, input)});
        }
    }
    if (pairs.empty()) throw std::invalid_argument("inputs hold no pictures to fit to");
    py::list out;
    for (const FitPair& pair : pairs)
        out.append(
            py::make_tuple(bytesOf(pair.picture), bytesOf(pair.relative), bytesOf(pair.mask)));
    return out;
}

// Shares of counts as they travel (bytes) and as FitParts takes them.
std::vector<std::vector<std::uint8_t>> sharesOf(const std::vector<py::bytes>& given) {
    std::vector<std::vector<std::uint8_t>> shares;
    for (const py::bytes& share : given) {
        const std::string_view bytes = share;
        shares.emplace_back(bytes.begin(), bytes.end());
    }
    return shares;
}

py::bytes bytesOfShare(const std::vector<std::uint8_t>& share) {
    return py::bytes(reinterpret_cast<const char*>(share.data()), share.size());
}

// The fit found from the summed counts, kept on the client until its check
// has come back and its preset is written.
class FitSearch {
public:
    FitSearch(const std::string& command, const std::string& objective, const std::string& space,
              int levels, const std::vector<py::bytes>& shares)
        : m_request(fitRequestOf(command, objective, space, levels)) {
        const std::vector<std::vector<std::uint8_t>> counts = sharesOf(shares);
        py::gil_scoped_release released;
        m_fitted = fitOfShares(m_request, counts);
    }
    const std::vector<double>& values() const { return m_fitted.values; }
    // Whether the fit searches candidates on the pictures (skin): values()
    // is then the model the workers score them against (fit_search) until
    // their counts are taken in by search().
    bool searches() const { return searchesCandidates(*m_request.rule); }
    void search(const std::vector<py::bytes>& shares) {
        const std::vector<std::vector<std::uint8_t>> counts = sharesOf(shares);
        py::gil_scoped_release released;
        searchOfShares(m_fitted, m_request, counts);
    }
    // (objective text, score reached, tp, fp, fn, tn, precision, recall, f1,
    // pictures), as fit returns them.
    py::tuple result() const {
        const imaging::Scores& s = m_fitted.scores;
        return py::make_tuple(imaging::objectiveText(m_request.objective), m_fitted.reached, s.tp,
                              s.fp, s.fn, s.tn, s.precision, s.recall, s.f1, m_fitted.pictures);
    }
    // The check's pooled counts held against the search's, then the preset
    // written as quorvane-cli fit writes it, with the digest of the pairs'
    // parts in input order.
    void write(const py::bytes& out, std::int64_t tp, std::int64_t fp, std::int64_t fn,
               std::int64_t tn, const std::vector<py::bytes>& digests) {
        imaging::Scores checked;
        checked.tp = tp, checked.fp = fp, checked.fn = fn, checked.tn = tn;
        checkFitted(m_fitted, checked);
        std::vector<QByteArray> parts;
        for (const py::bytes& digest : digests) {
            const std::string_view bytes = digest;
            parts.emplace_back(bytes.data(), qsizetype(bytes.size()));
        }
        const QString path = pathOf(out);
        py::gil_scoped_release released;
        writeFitPreset(path, imaging::pixelRules(), m_request, m_fitted,
                       fitDigest(m_request.rule->command, parts));
    }

private:
    FitRequest m_request;
    FittedRule m_fitted;
};

// quorvane-cli curve's points: (threshold, tp, fp, fn, tn, precision,
// recall, f1) each.
py::list curve(const std::string& command, const std::vector<double>& around,
               const py::list& pictures, const py::list& masks, int points) {
    const imaging::PixelRule& rule = ruleOf(command);
    const Pairs pairs = pairsOf(pictures, masks);
    std::vector<imaging::CurvePoint> found;
    {
        py::gil_scoped_release released;
        found = ruleCurve(rule, around, points, imaging::TruthSkin::NonBlack, pairs.pairs.size(),
                          pairs.visit());
    }
    py::list out;
    for (const imaging::CurvePoint& p : found) {
        const imaging::Scores& s = p.scores;
        out.append(
            py::make_tuple(p.threshold, s.tp, s.fp, s.fn, s.tn, s.precision, s.recall, s.f1));
    }
    return out;
}

std::string loadPreset(const py::bytes& path) {
    return presets::presetJson(presets::loadPresetFile(pathOf(path))).toStdString();
}

// The batch's options as quorvane.dask gives them: (command, [input, …],
// params, out, truth, truth_skin, format), names and paths as bytes, each
// option None when not given.
BatchOptions batchOptionsOf(const py::tuple& given) {
    if (given.size() != 7) throw std::invalid_argument("a batch's options are 7 values");
    const auto option = [&](std::size_t i) -> std::optional<QString> {
        if (given[i].is_none()) return std::nullopt;
        return pathOf(given[i].cast<py::bytes>());
    };
    BatchOptions options;
    options.command = pathOf(given[0].cast<py::bytes>());
    for (const py::bytes& input : given[1].cast<std::vector<py::bytes>>())
        options.inputs << pathOf(input);
    options.params = option(2);
    options.out = option(3);
    options.truth = option(4);
    options.truthSkin = option(5);
    options.format = option(6);
    return options;
}

// A setting named in a refusal as quorvane-cli names it: quorvane.dask's
// batch takes the batch's own options (out is its --out), and says so.
std::string optionWord(std::string_view key) {
    return (key.size() == 1 ? "-" : "--") + std::string(key);
}

BatchInput inputOf(const py::tuple& input) {
    return {pathOf(input[0].cast<py::bytes>()), pathOf(input[1].cast<py::bytes>()),
            QString::fromStdString(input[2].cast<std::string>())};
}

// A task's group: (index, input) pairs as the plan gave them.
std::vector<python::BatchTask> tasksOf(const py::list& group) {
    std::vector<python::BatchTask> tasks;
    for (const py::handle item : group) {
        const py::tuple pair = item.cast<py::tuple>();
        tasks.push_back({pair[0].cast<std::size_t>(), inputOf(pair[1].cast<py::tuple>())});
    }
    return tasks;
}

py::tuple inputTuple(const BatchInput& input) {
    return py::make_tuple(bytesOf(input.path), bytesOf(input.relative), input.error.toStdString());
}

} // namespace

PYBIND11_MODULE(_quorvane, m) {
    m.doc() = "The rules, scores, head search and readers of Quorvane (see the quorvane package).";
    m.attr("__version__") = QUORVANE_VERSION;

    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Exception& e) {
            PyErr_SetString(PyExc_ValueError, shown(e.message().c_str()).c_str());
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, messages::kOutOfMemory.data());
        } catch (const UsageError& e) {
            PyErr_SetString(PyExc_ValueError, shown(worded(e, optionWord).c_str()).c_str());
        } catch (const std::invalid_argument& e) {
            PyErr_SetString(PyExc_ValueError, shown(e.what()).c_str());
        } catch (const std::out_of_range& e) {
            PyErr_SetString(PyExc_ValueError, shown(e.what()).c_str());
        } catch (const std::length_error& e) {
            PyErr_SetString(PyExc_ValueError, shown(e.what()).c_str());
        }
    });

    m.def("rule_table", [] {
        py::list rows;
        for (const imaging::PixelRule& rule : imaging::pixelRules())
            rows.append(py::make_tuple(std::string(rule.command), std::string(rule.help)));
        return rows;
    });
    m.def("default_preset",
          [] { return presets::presetJson(presets::defaultPreset()).toStdString(); });
    m.def("head_scores", [] {
        py::list rows;
        for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
            py::dict numbers;
            for (const imaging::ScoreNumber& number : row.numbers)
                numbers[py::str(std::string(number.key))] = number.defaultValue;
            rows.append(py::make_tuple(std::string(row.name), std::string(row.meaning), numbers));
        }
        return rows;
    });

    py::class_<Prepared>(m, "Prepared")
        .def(py::init<std::string, std::string>())
        .def_static("from_preset_file", &Prepared::fromPresetFile)
        .def_static("from_values", &Prepared::fromValues)
        .def("values", &Prepared::values)
        .def("run", &Prepared::run)
        .def("mask", &Prepared::mask)
        .def("bounds_json", &Prepared::boundsJson);

    m.def("explain", &explain);
    m.def("fit", &fit);
    m.def("fit_plan", &fitPlan);
    m.def("fit_counts",
          [](const std::string& command, const std::string& truthSkin, const py::list& given) {
              const imaging::PixelRule& rule = ruleOf(command);
              const imaging::TruthSkin skin = truthSkinNamed(truthSkin);
              const std::vector<FitPair> pairs = fitPairsOf(given);
              FitShare share;
              {
                  py::gil_scoped_release released;
                  share = countFitShare(rule, pairs, skin);
              }
              py::list digests;
              for (const QByteArray& digest : share.digests)
                  digests.append(py::bytes(digest.constData(), std::size_t(digest.size())));
              return py::make_tuple(bytesOfShare(share.counts), digests);
          });
    // Shares summed where they were counted, so that a handful travel to the
    // client rather than one per task.
    m.def("fit_sum", [](const std::string& command, const std::vector<py::bytes>& given) {
        const imaging::PixelRule& rule = ruleOf(command);
        const std::vector<std::vector<std::uint8_t>> shares = sharesOf(given);
        std::vector<std::uint8_t> sum;
        {
            py::gil_scoped_release released;
            sum = sumFitShares(rule, shares);
        }
        return bytesOfShare(sum);
    });
    m.def("fit_search_sum", [](const std::vector<py::bytes>& given) {
        const std::vector<std::vector<std::uint8_t>> shares = sharesOf(given);
        std::vector<std::uint8_t> sum;
        {
            py::gil_scoped_release released;
            sum = sumSearchShares(shares);
        }
        return bytesOfShare(sum);
    });
    m.def("fit_search", [](const std::vector<double>& model, const std::string& truthSkin,
                           const py::list& given) {
        const imaging::TruthSkin skin = truthSkinNamed(truthSkin);
        const std::vector<FitPair> pairs = fitPairsOf(given);
        std::vector<std::uint8_t> counts;
        {
            py::gil_scoped_release released;
            counts = searchFitShare(model, pairs, skin);
        }
        return bytesOfShare(counts);
    });
    m.def("fit_check", [](const std::string& command, const std::vector<double>& values,
                          const std::string& truthSkin, const py::list& given) {
        const imaging::PixelRule& rule = ruleOf(command);
        const imaging::TruthSkin skin = truthSkinNamed(truthSkin);
        const std::vector<FitPair> pairs = fitPairsOf(given);
        imaging::Scores s;
        {
            py::gil_scoped_release released;
            s = checkFitShare(rule, values, pairs, skin);
        }
        return py::make_tuple(s.tp, s.fp, s.fn, s.tn);
    });
    py::class_<FitSearch>(m, "FitSearch")
        .def(py::init<std::string, std::string, std::string, int, std::vector<py::bytes>>())
        .def("values", &FitSearch::values)
        .def("searches", &FitSearch::searches)
        .def("search", &FitSearch::search)
        .def("result", &FitSearch::result)
        .def("write", &FitSearch::write);
    m.def("curve", &curve);
    m.def("scores", &scores);
    m.def("head", &head);
    py::class_<Tracker>(m, "Tracker")
        .def(py::init<int, int, std::string, std::string, std::map<std::string, double>,
                      std::string>())
        .def("find", &Tracker::find);
    m.def("read", &readPicture);
    m.def("load_preset", &loadPreset);

    m.def("batch_plan", [](const py::tuple& given) {
        const BatchOptions options = batchOptionsOf(given);
        const python::BatchPlan plan = [&] {
            py::gil_scoped_release released;
            return python::planBatch(options);
        }();
        py::list inputs;
        for (const BatchInput& input : plan.inputs)
            inputs.append(inputTuple(input));
        return py::make_tuple(plan.command.toStdString(), plan.run.toStdString(), inputs);
    });
    m.def("batch_task", [](const py::tuple& given, const py::list& group) {
        const std::vector<python::BatchTask> tasks = tasksOf(group);
        const BatchOptions options = batchOptionsOf(given);
        std::vector<QByteArray> lines;
        {
            py::gil_scoped_release released;
            lines = python::runBatchTask(options, tasks);
        }
        py::list out;
        for (const QByteArray& line : lines)
            out.append(py::bytes(line.constData(), std::size_t(line.size())));
        return out;
    });
    m.def("batch_leftovers", [](const py::tuple& given, const py::list& group) {
        const std::vector<python::BatchTask> tasks = tasksOf(group);
        const BatchOptions options = batchOptionsOf(given);
        py::gil_scoped_release released;
        python::removeTaskLeftovers(options, tasks);
    });
    m.def("batch_summary", [](const std::string& command, const std::string& run,
                              std::int64_t inputs, const std::vector<py::bytes>& lines) {
        // A count only, shown in the summary: nothing is made for each input.
        if (inputs < 0) throw std::invalid_argument("a run has at least 0 inputs");
        std::vector<QByteArray> bytes;
        for (const py::bytes& line : lines) {
            const std::string_view view = line;
            bytes.emplace_back(view.data(), qsizetype(view.size()));
        }
        const QByteArray summary = python::batchSummary(QString::fromStdString(command),
                                                        QString::fromStdString(run), inputs, bytes);
        return py::bytes(summary.constData(), std::size_t(summary.size()));
    });
}
