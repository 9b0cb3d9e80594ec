#include "cli/Batch.h"

#include "base/Exceptions.h"
#include "cli/BatchInputs.h"
#include "cli/JsonLines.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"
#include "presets/Preset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

// Results waiting for the ones before them, per thread: enough that threads
// never wait for a slow picture's neighbours, few enough that memory stays
// bounded by the pictures in flight.
constexpr std::size_t kReorderPerThread = 4;

enum class Command { Info, Rule, Head };

struct Settings {
    Command command = Command::Rule;
    const imaging::PixelRule* rule = nullptr;
    presets::Preset preset;
    // The rule with the preset's bounds worked out once for the whole run;
    // every thread runs it.
    std::optional<imaging::PreparedRule> prepared;
    QString outDir;
    QString format = QStringLiteral("png");
    QString truth;
    imaging::TruthSkin truthSkin = imaging::TruthSkin::NonBlack;
    int jobs = 1;
    int shard = 1, shards = 1;
};

QString message(const std::string& text) {
    return QString::fromStdString(text);
}

// Where a picture's result goes: under the output folder at the input's
// relative place, with the chosen format's extension.
QString outputPath(const Settings& settings, const BatchInput& input) {
    const QFileInfo relative(input.relative);
    const QString folder = relative.path() == "." ? QString() : relative.path() + '/';
    return QDir(settings.outDir)
        .filePath(folder + relative.completeBaseName() + '.' + settings.format);
}

// Two inputs with one place under the output folder (a.png and a.jpg, or a
// file named twice) would have the later result silently replace the
// earlier: the later one fails instead. Decided over the whole run, so every
// shard decides alike.
void refuseOverwrites(const Settings& settings, std::vector<BatchInput>& inputs) {
    std::map<QString, QString> taken; // output → the input whose result it is
    for (BatchInput& input : inputs) {
        if (!input.error.isEmpty()) continue;
        const QString out = outputPath(settings, input);
        const auto [place, added] = taken.emplace(out, input.path);
        if (!added)
            input.error = "The result of " + input.path + " would overwrite the result of " +
                          place->second + ": " + out;
    }
}

// The folder a result goes into exists before it is written; a folder that
// cannot be made fails as the file would.
void prepareOutput(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
    checkOutput(path);
}

// The mask of a picture: by a pattern ("{stem}_mask.png", beside the picture
// unless the pattern names a folder of its own), or in a folder mirroring the
// inputs with the same stem and any picture extension.
QString truthPath(const Settings& settings, const BatchInput& input) {
    const QFileInfo picture(input.path);
    if (settings.truth.contains("{stem}")) {
        QString name = settings.truth;
        name.replace("{stem}", picture.completeBaseName());
        return QDir::isAbsolutePath(name) ? name : QDir(picture.path()).filePath(name);
    }
    const QFileInfo relative(input.relative);
    const QDir folder(QDir(settings.truth).filePath(relative.path()));
    for (const QString& extension : pictureExtensions()) {
        const QString candidate = folder.filePath(relative.completeBaseName() + '.' + extension);
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    throw EFOpenError("No mask for " + input.path.toStdString() + ": no picture named " +
                      relative.completeBaseName().toStdString() + " in " +
                      QDir::cleanPath(folder.path()).toStdString());
}

// The rule's result scored against the picture's mask.
imaging::Scores scoresAgainstMask(const Settings& settings, const BatchInput& input,
                                  const TBitmap& source, const TBitmap& result) {
    const QString maskPath = truthPath(settings, input);
    const TBitmap mask = readSourceImage(maskPath);
    if (mask.width() != source.width() || mask.height() != source.height())
        throw EInvalidGraphic("The mask " + maskPath.toStdString() + " is " +
                              std::to_string(mask.width()) + "x" + std::to_string(mask.height()) +
                              ", not the picture's " + std::to_string(source.width()) + "x" +
                              std::to_string(source.height()));
    return imaging::scoreResultAgainstTruth(*settings.rule, source, result,
                                            settings.prepared->bounds(), mask, settings.truthSkin);
}

// One picture's work, as the single-picture command does it, into its line.
void work(const Settings& settings, const BatchInput& input, QJsonObject& line) {
    if (!input.error.isEmpty()) throw Exception(input.error.toStdString());
    if (settings.command == Command::Info) {
        const TPicture picture = loadPictureFile(input.path);
        const std::string_view kind =
            pictureFormatOf(fileExtension(input.path).toStdString())->kindName;
        line["width"] = picture.width();
        line["height"] = picture.height();
        line["kind"] = QString::fromLatin1(kind.data(), qsizetype(kind.size()));
        return;
    }
    const QString out = settings.outDir.isEmpty() ? QString() : outputPath(settings, input);
    if (!out.isEmpty()) prepareOutput(out);
    TBitmap source = readSourceImage(input.path);
    line["width"] = source.width();
    line["height"] = source.height();
    TBitmap result;
    if (settings.command == Command::Rule) {
        const imaging::PixelRule& rule = *settings.rule;
        const imaging::RuleBounds bounds = settings.prepared->bounds();
        settings.prepared->run(source, result);
        // With a mask, the one pass that scores also counts what is marked.
        qint64 marked = 0;
        if (settings.truth.isEmpty()) {
            marked = imaging::markedCount(rule, source, result, bounds);
        } else {
            const imaging::Scores scores = scoresAgainstMask(settings, input, source, result);
            jsonlines::putScores(line, scores);
            marked = scores.tp + scores.fp;
        }
        const qint64 pixels = qint64(source.width()) * source.height();
        line["marked"] = marked;
        line["fraction"] = pixels > 0 ? double(marked) / double(pixels) : 0.0;
    } else {
        // The head detection draws its outline into the source image, which
        // is what --out keeps; the preset gives its radii, scale and edge step.
        const presets::Preset& preset = settings.preset;
        TBitmap edges;
        const HeadDetection found = detectHeadAtReduction(
            source, edges, preset.minRadius, preset.maxRadius, preset.headReduction,
            presets::boundsOf(preset, imaging::pixelRule("edge")));
        line["x"] = found.x;
        line["y"] = found.y;
        line["radius"] = found.radius;
        line["score"] = found.score;
        result = std::move(source);
    }
    if (!out.isEmpty()) {
        writeImage(result, out);
        line["out"] = out;
    }
}

// A failed picture's line: its message in place of any figures, and its size
// when it was read (0 × 0 when it was not).
QJsonObject failedLine(const QJsonObject& partial, const QString& error) {
    QJsonObject line;
    for (const char* key : {jsonlines::kIndex, "path"})
        line[key] = partial[key];
    line["width"] = partial["width"].toInt(0);
    line["height"] = partial["height"].toInt(0);
    line[jsonlines::kError] = error;
    return line;
}

QJsonObject resultLine(const Settings& settings, const BatchInput& input, std::size_t index) {
    const auto start = std::chrono::steady_clock::now();
    QJsonObject line{{jsonlines::kIndex, qint64(index)}, {"path", input.path}};
    try {
        work(settings, input, line);
    } catch (const Exception& e) {
        line = failedLine(line, message(e.message()));
    } catch (const std::exception& e) {
        line = failedLine(line, message(e.what()));
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    line["ms"] = std::round(spent.count() * 1000) / 1000;
    return line;
}

// done/total, pictures per second and the time left, on one terminal line.
class Progress {
public:
    explicit Progress(std::size_t total)
        : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    void show(int descriptor, std::size_t done, bool last) {
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - m_shown < std::chrono::milliseconds(100)) return;
        m_shown = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0;
        const int left = rate > 0 ? int(double(m_total - done) / rate) : 0;
        constexpr int kWidth = 30;
        const int filled = m_total ? int(kWidth * done / m_total) : kWidth;
        const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
        char text[160];
        const int length =
            std::snprintf(text, sizeof text, "\r[%s] %zu/%zu  %.1f pictures/s  %d:%02d left%s",
                          bar.c_str(), done, m_total, rate, left / 60, left % 60, last ? "\n" : "");
        if (length > 0 &&
            write(descriptor, text, std::min<std::size_t>(length, sizeof text - 1)) < 0)
            return;
    }

private:
    std::size_t m_total;
    std::chrono::steady_clock::time_point m_start, m_shown;
};

int parseJobs(const QString& text) {
    bool ok = false;
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 1 || jobs > 1024) throw UsageError("-j needs a whole number from 1 to 1024");
    return jobs;
}

void parseShard(const QString& text, Settings& settings) {
    const QStringList parts = text.split('/');
    bool okShard = false, okShards = false;
    const int shard = parts.size() == 2 ? parts[0].toInt(&okShard) : 0;
    const int shards = parts.size() == 2 ? parts[1].toInt(&okShards) : 0;
    if (!okShard || !okShards || shards < 1 || shard < 1 || shard > shards)
        throw UsageError("--shard needs I/N with 1 <= I <= N, such as 1/4");
    settings.shard = shard;
    settings.shards = shards;
}

// The options and arguments as the command's row in the command table
// declares them (cli/Commands.cpp): here they are checked and read.
Settings parseBatch(const CliCall& call, QStringList& inputs, QString& resultsPath) {
    const std::span<const imaging::PixelRule> rules = call.rules;
    QStringList positional = call.arguments;
    const QString command = positional.takeFirst();
    Settings settings;
    if (command == "info") {
        settings.command = Command::Info;
    } else if (command == "head") {
        settings.command = Command::Head;
    } else {
        const auto rule =
            std::find_if(rules.begin(), rules.end(), [&](const imaging::PixelRule& r) {
                return command == QLatin1String(r.command.data(), qsizetype(r.command.size()));
            });
        if (rule == rules.end())
            throw UsageError("unknown command '" + command.toStdString() + "'");
        settings.rule = &*rule;
    }
    inputs = positional;

    settings.jobs = call.isSet("j") ? parseJobs(call.value("j"))
                                    : std::max(1, int(std::thread::hardware_concurrency()));
    if (call.isSet("shard")) parseShard(call.value("shard"), settings);
    settings.outDir = call.value("out");
    if (call.isSet("out") && settings.outDir.isEmpty()) throw UsageError("--out needs a folder");
    if (settings.command == Command::Info && call.isSet("out"))
        throw UsageError("info writes no pictures: --out does not apply");
    if (call.isSet("format")) {
        settings.format = call.value("format").toLower();
        static const QStringList kFormats = {"png", "bmp", "ppm", "jpg", "jpeg"};
        if (!kFormats.contains(settings.format))
            throw UsageError("--format needs png, bmp, ppm or jpg");
    }
    settings.truth = call.value("truth");
    if (call.isSet("truth") && settings.command != Command::Rule)
        throw UsageError("--truth needs a rule's command (" + command.toStdString() +
                         " marks no pixels)");
    if (call.isSet("truth-skin")) {
        const QString skin = call.value("truth-skin");
        if (skin == "black")
            settings.truthSkin = imaging::TruthSkin::Black;
        else if (skin != "non-black")
            throw UsageError("--truth-skin needs black or non-black");
        if (!call.isSet("truth")) throw UsageError("--truth-skin needs --truth");
    }
    // A preset that cannot be used fails the batch before any picture, as it
    // fails a single command: with its message, exit code 1.
    settings.preset = call.isSet("params") ? presets::loadPresetFile(call.value("params"), rules)
                                           : presets::defaultPreset(rules);
    if (settings.rule)
        settings.prepared.emplace(*settings.rule,
                                  presets::boundsOf(settings.preset, *settings.rule),
                                  imaging::pixelKernels());
    resultsPath = call.value("results");
    return settings;
}

// Runs the inputs on settings.jobs threads and hands each result line to
// `deliver` in input order as soon as it and all before it are done.
template <typename Deliver>
void runInOrder(const Settings& settings, const std::vector<BatchInput>& inputs,
                const std::vector<std::size_t>& indices, Deliver deliver) {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, QJsonObject> ready;
    std::size_t next = 0, written = 0;
    const std::size_t window = kReorderPerThread * std::size_t(settings.jobs);
    const auto worker = [&] {
        for (;;) {
            std::size_t position;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock,
                             [&] { return next >= indices.size() || next < written + window; });
                if (next >= indices.size()) return;
                position = next++;
            }
            QJsonObject line = resultLine(settings, inputs[indices[position]], indices[position]);
            {
                const std::lock_guard lock(mutex);
                ready.emplace(position, std::move(line));
            }
            changed.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    const std::size_t count = std::min<std::size_t>(std::size_t(settings.jobs), indices.size());
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back(worker);
    while (written < indices.size()) {
        QJsonObject line;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready.contains(written); });
            auto found = ready.find(written);
            line = std::move(found->second);
            ready.erase(found);
        }
        deliver(line, written + 1);
        {
            const std::lock_guard lock(mutex);
            ++written;
        }
        changed.notify_all();
    }
}

// Where the lines go: stdout, or a file named by --results.
struct ResultsFile {
    std::FILE* file = stdout;
    ~ResultsFile() {
        if (file != stdout) std::fclose(file);
    }
};

} // namespace

int runBatch(const CliCall& call) {
    QStringList inputArguments;
    QString resultsPath;
    const Settings settings = parseBatch(call, inputArguments, resultsPath);
    std::vector<BatchInput> inputs = expandInputs(inputArguments);
    if (!settings.outDir.isEmpty()) refuseOverwrites(settings, inputs);
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inShard(i, settings.shard, settings.shards)) indices.push_back(i);

    ResultsFile results;
    if (!resultsPath.isEmpty()) {
        results.file = std::fopen(QFile::encodeName(resultsPath).constData(), "wb");
        if (!results.file) {
            results.file = stdout;
            std::fprintf(
                stderr, "%s\n",
                formatMessage(messages::kCannotCreateFile, {resultsPath.toStdString()}).c_str());
            return 1;
        }
    }

    // The decoders stay silent for the whole batch, once: their threads nest
    // inside this silence instead of each pointing stderr elsewhere. The
    // progress bar writes to the terminal the silence saved.
    const bool terminal = isatty(STDERR_FILENO);
    jsonlines::Summary summary;
    Progress progress(indices.size());
    {
        const QuietDecoders quiet;
        const int progressOut = QuietDecoders::savedStderrDescriptor();
        runInOrder(settings, inputs, indices, [&](const QJsonObject& line, std::size_t done) {
            summary.add(line);
            const QByteArray text = jsonlines::line(line);
            std::fwrite(text.constData(), 1, std::size_t(text.size()), results.file);
            std::fflush(results.file);
            if (terminal && progressOut >= 0)
                progress.show(progressOut, done, done == indices.size());
        });
    }
    QJsonObject total = summary.toJson(qint64(inputs.size()));
    if (settings.shards > 1)
        total[jsonlines::kShard] = QString("%1/%2").arg(settings.shard).arg(settings.shards);
    const QByteArray text = jsonlines::line(QJsonObject{{jsonlines::kSummary, total}});
    std::fwrite(text.constData(), 1, std::size_t(text.size()), results.file);
    std::fflush(results.file);
    return summary.anyFailed() ? 1 : 0;
}

int runMerge(const CliCall& call) {
    const QStringList& arguments = call.arguments;
    std::map<qint64, QJsonObject> lines;
    std::optional<qint64> inputs;
    const auto fail = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    };
    for (const QString& path : arguments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(formatMessage(messages::kCannotOpenFile, {path.toStdString()}));
        int number = 0;
        while (!file.atEnd()) {
            const QByteArray text = file.readLine().trimmed();
            ++number;
            if (text.isEmpty()) continue;
            const QJsonDocument document = QJsonDocument::fromJson(text);
            const std::string where = path.toStdString() + ":" + std::to_string(number);
            if (!document.isObject()) return fail(where + " is not a JSON object");
            const QJsonObject object = document.object();
            if (object.contains(jsonlines::kSummary)) {
                const qint64 count = qint64(object.value(jsonlines::kSummary)
                                                .toObject()
                                                .value(jsonlines::kInputs)
                                                .toDouble(-1));
                if (inputs && *inputs != count)
                    return fail(where + ": a summary of another run (" + std::to_string(count) +
                                " inputs, not " + std::to_string(*inputs) + ")");
                inputs = count;
                continue;
            }
            const QJsonValue index = object.value(jsonlines::kIndex);
            if (!index.isDouble() || index.toDouble() < 0)
                return fail(where + " has no index: not a line of a batch's results");
            if (!lines.emplace(qint64(index.toDouble()), object).second)
                return fail(where + ": input " + std::to_string(qint64(index.toDouble())) +
                            " is there twice");
        }
    }
    if (!inputs) return fail("No summary in the results: a shard did not finish");
    if (qint64(lines.size()) != *inputs)
        return fail("The results hold " + std::to_string(lines.size()) + " of " +
                    std::to_string(*inputs) + " inputs: a shard is missing or did not finish");
    jsonlines::Summary summary;
    for (const auto& [index, line] : lines) {
        summary.add(line);
        const QByteArray text = jsonlines::line(line);
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    }
    const QByteArray text =
        jsonlines::line(QJsonObject{{jsonlines::kSummary, summary.toJson(*inputs)}});
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
    return summary.anyFailed() ? 1 : 0;
}
