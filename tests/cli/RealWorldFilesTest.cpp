// quorvane-cli against what real file systems hold: relative folders, FIFOs
// and devices named like pictures, names that are not UTF-8, a full disk,
// outputs that are inputs under another name, runs that collide, and shards
// that do not belong together. Nothing is lost, and nothing is reported done
// that failed.
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "support/cli/CliRun.h"
#include "support/files/SimulatedFullDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

QByteArray contents(const QString& path) {
    QFile file(QString::fromLocal8Bit(files::encodeName(path)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    files::AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

bool exists(const QString& path) {
    struct stat info {};
    return lstat(files::encodeName(path).constData(), &info) == 0;
}

std::vector<QJsonObject> lines(const std::string& out) {
    std::vector<QJsonObject> objects;
    for (const QByteArray& text : QByteArray::fromStdString(out).split('\n'))
        if (!text.isEmpty()) objects.push_back(QJsonDocument::fromJson(text).object());
    return objects;
}

QJsonObject summaryOf(const std::string& out) {
    const std::vector<QJsonObject> all = lines(out);
    return all.empty() ? QJsonObject() : all.back()["summary"].toObject();
}

// Runs with the working folder at `folder`, as a user who cd'ed there.
Outcome runIn(const QString& folder, const QStringList& words) {
    const QString before = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(folder));
    const Outcome outcome = run(words);
    QDir::setCurrent(before);
    return outcome;
}

class Folders : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        data = dir.filePath("data");
        ASSERT_TRUE(QDir().mkpath(data + "/rel/sub"));
        ASSERT_TRUE(QFile::copy(kPhoto, data + "/rel/a.bmp"));
        ASSERT_TRUE(QFile::copy(kPhoto, data + "/rel/sub/b.bmp"));
    }
    QTemporaryDir dir;
    QString data;
};

// Whichever way a folder is named, its pictures are found under that name,
// joined once: "rel" gives rel/a.bmp, never rel/rel/a.bmp.
TEST_F(Folders, RelativeAbsoluteAndSymlinkedFoldersAreJoinedOnce) {
    ASSERT_EQ(symlink("data/rel", dir.filePath("link").toLocal8Bit().constData()), 0);
    const struct {
        QString cwd, folder, prefix;
    } cases[] = {
        {data, "rel", "rel/"},
        {data, "rel/", "rel/"},
        {data, "./rel", "./rel/"},
        {data + "/rel", ".", "./"},
        {data + "/rel/sub", "..", "../"},
        {dir.path(), data + "/rel", data + "/rel/"},
        {dir.path(), "link", "link/"},
        {dir.path(), "link/", "link/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.cwd + " $ batch info " + c.folder).toStdString());
        const Outcome outcome = runIn(c.cwd, {"batch", "info", c.folder});
        ASSERT_EQ(outcome.code, 0) << outcome.out;
        const std::vector<QJsonObject> found = lines(outcome.out);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0]["path"].toString(), c.prefix + "a.bmp");
        EXPECT_EQ(found[1]["path"].toString(), c.prefix + "sub/b.bmp");
    }
    // The mirrored places under --out follow the folder, not the name given.
    const Outcome out = runIn(data, {"batch", "bw", "--out", "res", "rel"});
    ASSERT_EQ(out.code, 0) << out.out;
    EXPECT_TRUE(QFile::exists(data + "/res/a.png"));
    EXPECT_TRUE(QFile::exists(data + "/res/sub/b.png"));
}

// A FIFO (which would hold a reader for ever), a link to /dev/zero (which
// never ends) and a folder named like a picture fail in their own lines,
// wherever they are named; a name that is not UTF-8 is worked on like any
// other and written escaped. Nothing is left out.
TEST_F(Folders, OddFilesFailInTheirOwnLinesAndOddNamesAreWorkedOn) {
    const QString rel = data + "/rel";
    ASSERT_EQ(mkfifo((rel + "/pipe.bmp").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (rel + "/zero.bmp").toLocal8Bit().constData()), 0);
    const QString latin1 = rel + "/caf" + files::decodeName("\xe9") + ".bmp";
    put(latin1, contents(kPhoto));
    const QString list = dir.filePath("list.txt");
    put(list, (rel + "/pipe.bmp\n" + rel + "/zero.bmp\n").toUtf8());

    const QString out = dir.filePath("out");
    const Outcome written = run({"batch", "hsv", "--out", out, rel});
    EXPECT_EQ(written.code, 1);
    EXPECT_EQ(lines(written.out).size(), 6u);
    EXPECT_TRUE(exists(out + "/caf" + files::decodeName("\xe9") + ".png"));
    const Outcome outcome =
        run({"batch", "hsv", rel, rel + "/pipe.bmp", "@" + list, "/dev/null.bmp"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::pair<QString, QString>> got;
    for (const QJsonObject& line : lines(outcome.out))
        if (!line.contains("summary"))
            got.emplace_back(line["path"].toString(), line["error"].toString());
    const QString fifoError =
        "Cannot open file " + rel + "/pipe.bmp: it is a FIFO, not a regular file";
    const QString zeroError =
        "Cannot open file " + rel + "/zero.bmp: it is a device, not a regular file";
    const std::vector<std::pair<QString, QString>> expected = {
        {rel + "/a.bmp", ""},
        {latin1, ""},
        {rel + "/pipe.bmp", fifoError},
        {rel + "/sub/b.bmp", ""},
        {rel + "/zero.bmp", zeroError},
        {rel + "/pipe.bmp", fifoError},
        {rel + "/pipe.bmp", fifoError},
        {rel + "/zero.bmp", zeroError},
        {"/dev/null.bmp", "Cannot open file /dev/null.bmp"},
    };
    EXPECT_EQ(got, expected);
    const QJsonObject summary = summaryOf(outcome.out);
    EXPECT_EQ(summary["pictures"].toInt(), 9);
    EXPECT_EQ(summary["succeeded"].toInt(), 3);
    // The odd name is escaped in the JSON text, and its result has its bytes.
    EXPECT_NE(outcome.out.find(R"("path":")" + rel.toStdString() + R"(/caf\udce9.bmp")"),
              std::string::npos)
        << outcome.out;
    // Qt cannot name these files to remove them with their folder.
    unlink(files::encodeName(latin1).constData());
    unlink(files::encodeName(out + "/caf" + files::decodeName("\xe9") + ".png").constData());
}

// The single commands refuse them too, without waiting.
TEST_F(Folders, SingleCommandsRefuseAFifoAtOnce) {
    const QString pipe = data + "/pipe.png";
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    for (const QStringList& words :
         {QStringList{"info", data + "/pipe.bmp"}, QStringList{"hsv", pipe, dir.filePath("o.png")},
          QStringList{"head", pipe},
          QStringList{"bw", kPhoto, dir.filePath("o.png"), "--params", pipe}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        if (words[0] == "info") {
            ASSERT_EQ(mkfifo(words[1].toLocal8Bit().constData(), 0600), 0);
        }
        const Outcome outcome = run(words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_NE(outcome.err.find(": it is a FIFO, not a regular file\n"), std::string::npos)
            << outcome.err;
    }
}

// Reading through a descriptor keeps what reading by name did: a picture
// whose extension names another format is read by its bytes.
TEST(Inputs, APictureWhoseExtensionLiesIsReadByItsBytes) {
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("photo.png"), png = dir.filePath("photo.ppm");
    ASSERT_TRUE(QImage(kPhoto).save(jpeg, "jpeg"));
    ASSERT_TRUE(QImage(kPhoto).save(png, "png"));
    for (const QString& path : {jpeg, png}) {
        const Outcome outcome = run({"bw", path, dir.filePath("out.bmp")});
        EXPECT_EQ(outcome.code, 0) << outcome.err;
    }
}

// A disk that fills up: every writer fails with the cause, exit 1, and the
// file that was there before stays whole (here, a file of a few bytes).
TEST(FullDisk, EveryWriterFailsWithTheCauseAndKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString icon = kData + "/open/icon.ico";
    const struct {
        const char* name;
        QStringList words; // %OUT is the file written
    } cases[] = {
        {"png", {"hsv", kPhoto, "%OUT.png"}},
        {"jpeg", {"hsv", kPhoto, "%OUT.jpg"}},
        {"bmp", {"bw", kPhoto, "%OUT.bmp"}},
        {"ppm", {"edge", kPhoto, "%OUT.ppm"}},
        {"render png", {"render", icon, "%OUT.png"}},
        {"render bmp", {"render", icon, "%OUT.bmp"}},
        {"head", {"head", kPhoto, "--min", "20", "--max", "20", "--work-out", "%OUT.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList words = c.words;
        QString out;
        for (QString& word : words)
            if (word.startsWith("%OUT")) out = word = dir.filePath("out" + word.mid(4));
        put(out, "earlier");
        Outcome outcome;
        {
            const files::SimulatedFullDisk full(100);
            outcome = run(words);
        }
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.err,
                  "Cannot create file " + out.toStdString() + ": no space left on device\n");
        EXPECT_EQ(contents(out), "earlier");
        // No temporary file is left behind.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    }
}

TEST(FullDisk, ABatchListsNoResultItCouldNotWriteAndResultsAreWholeOrNone) {
    QTemporaryDir dir;
    const QString pictures = dir.filePath("pictures"), out = dir.filePath("out");
    QDir().mkpath(pictures);
    QFile::copy(kPhoto, pictures + "/a.bmp");
    QFile::copy(kPhoto, pictures + "/b.bmp");

    // Room for the lines, not for the pictures.
    Outcome outcome;
    {
        const files::SimulatedFullDisk full(4000, false);
        outcome = run({"batch", "hsv", "--out", out, "--format", "ppm", pictures});
    }
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> written = lines(outcome.out);
    ASSERT_EQ(written.size(), 3u) << outcome.out;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(written[i].contains("out"));
        EXPECT_EQ(written[i]["error"].toString(), "Cannot create file " + out + "/" +
                                                      QChar('a' + i) +
                                                      ".ppm: no space left on device");
    }
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A results file that cannot be written whole is not written at all.
    const QString results = dir.filePath("results.jsonl");
    put(results, "earlier\n");
    {
        const files::SimulatedFullDisk full(300);
        outcome = run({"batch", "info", "--results", results, pictures});
    }
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Cannot create file " + results.toStdString() + ": no space left on device\n");
    EXPECT_EQ(contents(results), "earlier\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"results.jsonl"});

    // Lines on stdout are whole lines; a failure says so and exits 1.
    {
        const files::SimulatedFullDisk full(0);
        outcome = run({"batch", "info", pictures});
    }
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Cannot write the results to standard output: no space left on device\n");
}

// An output that is one of the inputs, under whatever name, is refused
// before any work, naming both; the inputs stay as they were.
TEST(NoOverwriting, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
    QTemporaryDir dir;
    const QString pictures = dir.filePath("pictures");
    QDir().mkpath(pictures);
    const QString a = pictures + "/a.bmp", b = pictures + "/b.png";
    QFile::copy(kPhoto, a);
    ASSERT_TRUE(QImage(kPhoto).save(b));
    ASSERT_EQ(symlink("pictures", dir.filePath("alias").toLocal8Bit().constData()), 0);
    ASSERT_EQ(link(a.toLocal8Bit().constData(), dir.filePath("hard.bmp").toLocal8Bit().constData()),
              0);
    const QString masks = dir.filePath("masks");
    QDir().mkpath(masks);
    ASSERT_TRUE(QImage(kPhoto).save(masks + "/a.png"));
    const QByteArray before = contents(a), beforeB = contents(b), mask = contents(masks + "/a.png");
    const QString alias = dir.filePath("alias");
    const struct {
        QStringList words;
        QString output, input;
    } cases[] = {
        {{"batch", "hsv", pictures, "--out", pictures, "--format", "bmp"}, a, a},
        {{"batch", "hsv", pictures, "--out", alias, "--format", "bmp"}, alias + "/a.bmp", a},
        // b.png's result would replace b.png itself.
        {{"batch", "bw", a, b, "--out", pictures}, pictures + "/b.png", b},
        {{"batch", "info", pictures, "--results", dir.filePath("hard.bmp")},
         dir.filePath("hard.bmp"),
         a},
        {{"hsv", a, dir.filePath("hard.bmp")}, dir.filePath("hard.bmp"), a},
        // The masks are inputs too.
        {{"batch", "hsv", a, "--truth", masks, "--out", masks}, masks + "/a.png", masks + "/a.png"},
        {{"render", a, alias + "/a.bmp"}, alias + "/a.bmp", a},
        {{"head", b, "--source-out", alias + "/b.png"}, alias + "/b.png", b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome outcome = run(c.words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "The output " + c.output.toStdString() + " is the input " +
                                   c.input.toStdString() +
                                   ": a result never replaces its source\n");
        EXPECT_EQ(contents(a), before);
        EXPECT_EQ(contents(b), beforeB);
        EXPECT_EQ(contents(masks + "/a.png"), mask);
    }
    // Merge never writes over one of its shards.
    const QString shard = dir.filePath("shard.jsonl");
    ASSERT_EQ(run({"batch", "info", a, "--results", shard}).code, 0);
    const QByteArray shardBefore = contents(shard);
    const Outcome merged = run({"merge", shard, "--results", shard});
    EXPECT_EQ(merged.code, 1);
    EXPECT_EQ(contents(shard), shardBefore);
}

// A second run writing a results file another run holds is refused at once,
// instead of losing lines to it.
TEST(Concurrency, ASecondWriterOfTheResultsIsRefused) {
    QTemporaryDir dir;
    const QString results = dir.filePath("results.jsonl");
    put(results, "the other run's\n");
    const int held = open(results.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Outcome outcome = run({"batch", "info", kPhoto, "--results", results});
    close(held);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err,
              "Cannot create file " + results.toStdString() + ": another run is writing it\n");
    EXPECT_EQ(contents(results), "the other run's\n");
    // Once the other run is done, the file is ours.
    EXPECT_EQ(run({"batch", "info", kPhoto, "--results", results}).code, 0);
    EXPECT_EQ(lines(contents(results).toStdString()).size(), 2u);
}

// Pictures without pixels and radius ranges no search can take are refused
// with a message naming them.
TEST(Impossible, EmptyPicturesAndRadiusRangesAreRefusedNamingThem) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.bmp");
    put(empty, {});
    const std::string emptyMessage = "The picture " + empty.toStdString() +
                                     " is empty (0 x 0 pixels): there is nothing to work on\n";
    const struct {
        QStringList words;
        std::string err;
    } cases[] = {
        {{"head", empty}, emptyMessage},
        {{"hsv", empty, dir.filePath("o.png")}, emptyMessage},
        {{"head", kPhoto, "--min", "100", "--max", "10"},
         "--min 100 is above --max 10: the smallest radius comes first\n"},
        {{"head", kPhoto, "--min", "-5"}, "--min has -5, outside its range 1 to 27306\n"},
        {{"head", kPhoto, "--min", "-5", "--max", "-1"},
         "--min has -5, outside its range 1 to 27306\n"},
        {{"head", kPhoto, "--max", "0"}, "--max has 0, outside its range 1 to 27306\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome outcome = run(c.words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("o.png")));
    const Outcome batch = run({"batch", "head", empty});
    EXPECT_EQ(batch.code, 1);
    EXPECT_EQ(lines(batch.out)[0]["error"].toString().toStdString() + "\n", emptyMessage);
}

// A mask's failure names the mask; the decoders' own complaints about a PNG
// inside an icon never reach stderr.
TEST(Messages, AMaskErrorNamesTheMaskAndLibpngStaysQuiet) {
    QTemporaryDir dir;
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    QDir().mkpath(pictures);
    QDir().mkpath(masks);
    QFile::copy(kPhoto, pictures + "/a.bmp");
    QFile::copy(kData + "/png/rgb_64x64_truncated_in_idat.png", masks + "/a.png");
    const Outcome outcome = run({"batch", "hsv", "--truth", masks, pictures});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(lines(outcome.out)[0]["error"].toString(),
              "The mask " + masks + "/a.png: Bitmap image is not valid");

    // An icon whose one entry is a PNG cut short in its pixel data.
    const QByteArray png = contents(kData + "/png/rgb_64x64_truncated_in_idat.png");
    QByteArray icon("\0\0\1\0\1\0", 6);
    QByteArray entry(16, '\0');
    entry[0] = 64, entry[1] = 64, entry[4] = 1, entry[6] = 32;
    const quint32 size = quint32(png.size()), offset = 22;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = char(size >> (8 * i));
        entry[12 + i] = char(offset >> (8 * i));
    }
    const QString path = dir.filePath("broken.ico");
    put(path, icon + entry + png);
    for (const QStringList& words :
         {QStringList{"info", path}, QStringList{"render", path, dir.filePath("r.png")},
          QStringList{"batch", "info", path}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const Outcome result = run(words);
        EXPECT_EQ(result.err.find("libpng"), std::string::npos) << result.err;
    }
}

// merge joins the shards of one run only: every shard once, every index in
// range and in its shard, figures a batch writes. Anything else is refused,
// naming the file and line, with nothing on stdout.
TEST(Merge, ShardsOfOneRunOnlyAndEveryFigureChecked) {
    QTemporaryDir dir;
    const QString pictures = dir.filePath("pictures");
    QDir().mkpath(pictures);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        QFile::copy(kPhoto, pictures + "/" + name);
    const QString bright = dir.filePath("bright.json");
    put(bright, R"({"bw": {"red": 30}})");
    const auto shard = [&](const char* part, const QStringList& extra = {}) {
        const QString path = dir.filePath(QString("shard-%1%2.jsonl")
                                              .arg(QString(part).replace('/', '-'))
                                              .arg(extra.isEmpty() ? "" : "-other"));
        run(QStringList{"batch", "bw", "--shard", part, "--results", path, pictures} + extra);
        return path;
    };
    const QString one = shard("1/2"), two = shard("2/2"),
                  otherTwo = shard("2/2", {"--params", bright});
    for (const QString& path : {one, two})
        for (const QJsonObject& line : lines(contents(path).toStdString())) {
            const QJsonObject fields = line.contains("summary") ? line["summary"].toObject() : line;
            EXPECT_EQ(fields["shard"].toString(), path == one ? "1/2" : "2/2");
            EXPECT_EQ(fields["run"].toString().size(), 16);
        }
    const Outcome good = run({"merge", two, one});
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(lines(good.out).size(), 5u);
    EXPECT_FALSE(lines(good.out)[0].contains("run"));

    // Crafted lines, each beside a good shard 1/2.
    const QString run2 =
        lines(contents(two).toStdString()).back()["summary"].toObject()["run"].toString();
    const auto crafted = [&](const char* name, const QString& text) {
        const QString path = dir.filePath(name);
        put(path, text.arg(run2).toUtf8());
        return path;
    };
    const QString summary2 =
        R"({"summary":{"inputs":4,"pictures":2,"failed":0,"run":"%1","shard":"2/2"}})";
    const struct {
        const char* name;
        QString file;
        std::string message;
    } cases[] = {
        {"another run of as many inputs", otherTwo, "is of another run"},
        {"index past the end",
         crafted("past.jsonl",
                 R"({"index":9,"path":"x","width":1,"height":1,"shard":"2/2","run":"%1"})"
                 "\n" +
                     summary2),
         ":1: input 9 of a run of 4 inputs"},
        {"index of 1e300",
         crafted("huge.jsonl", R"({"index":1e300,"path":"x","shard":"2/2","run":"%1"})"),
         ":1 has no index that is a whole number"},
        {"index in the other shard",
         crafted("wrong.jsonl",
                 R"({"index":1,"path":"x","width":1,"height":1,"shard":"1/2","run":"%1"})"
                 "\n" +
                     summary2),
         ":1: input 1 is not in shard 1/2"},
        {"a width no picture has",
         crafted("wide.jsonl",
                 R"({"index":1,"path":"x","width":3e9,"height":3e9,"shard":"2/2","run":"%1"})"),
         ":1: \"width\" is not a figure a batch writes"},
        {"inputs of 1e300",
         crafted("inputs.jsonl", R"({"summary":{"inputs":1e300,"run":"%1","shard":"2/2"}})"),
         ":1: a summary without a whole number of inputs"},
        {"a shard missing", one, "The results hold no shard 2/2 of the run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = c.file == one ? run({"merge", one}) : run({"merge", one, c.file});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

// A run stopped by SIGINT finishes the pictures it started and says in its
// last line that it stopped, and its exit code says it failed.
TEST(Interrupt, ARunStoppedBySignalSaysSoInItsLastLine) {
    QTemporaryDir dir;
    const QString list = dir.filePath("list.txt");
    put(list, (kPhoto + "\n").repeated(2000).toUtf8());
    // A signal that comes before or after the batch's own handler is ignored,
    // not the end of the test program.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    // Signals keep coming every 10 ms until the run returns, so one lands
    // while it works however fast the machine is (2000 pictures take well
    // over 10 ms), and none is lost to the moments before its handler is set.
    std::atomic<bool> returned = false;
    std::jthread interrupter([&returned] {
        while (!returned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned) kill(getpid(), SIGINT);
        }
    });
    const Outcome outcome = run({"batch", "bw", "-j", "1", "@" + list});
    returned = true;
    interrupter.join();
    sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> written = lines(outcome.out);
    ASSERT_FALSE(written.empty());
    const QJsonObject summary = written.back()["summary"].toObject();
    EXPECT_LT(written.size(), 2001u);
    EXPECT_EQ(summary["pictures"].toInteger(), qint64(written.size() - 1));
    EXPECT_EQ(summary["stopped"].toString(),
              QString("interrupted: %1 of 2000 inputs were not worked on")
                  .arg(2000 - summary["pictures"].toInteger()));
}

// Stopped on eight threads with --out: every picture that was worked on has
// its line (also those done while an earlier one was still in hand), so no
// result in the output folder goes unnamed, and the last line says how many
// were not worked on.
TEST(Interrupt, EveryResultWrittenBeforeTheStopHasItsLine) {
    QTemporaryDir dir;
    const QString pictures = dir.filePath("pictures"), out = dir.filePath("out"),
                  results = dir.filePath("lines.jsonl");
    QDir().mkpath(pictures);
    constexpr int kPictures = 400;
    for (int i = 0; i < kPictures; ++i)
        ASSERT_EQ(link(kPhoto.toUtf8().constData(),
                       (pictures + QString("/p%1.bmp").arg(i)).toUtf8().constData()),
                  0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    std::atomic<bool> returned = false;
    std::jthread interrupter([&returned] {
        while (!returned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned) kill(getpid(), SIGINT);
        }
    });
    const Outcome outcome =
        run({"batch", "bw", "-j", "8", "--out", out, "--results", results, pictures});
    returned = true;
    interrupter.join();
    sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> written = lines(contents(results).toStdString());
    ASSERT_FALSE(written.empty());
    const QJsonObject summary = written.back()["summary"].toObject();
    const qint64 given = qint64(written.size()) - 1;
    EXPECT_EQ(summary["pictures"].toInteger(), given);
    EXPECT_EQ(summary["stopped"].toString(),
              QString("interrupted: %1 of %2 inputs were not worked on")
                  .arg(kPictures - given)
                  .arg(kPictures));
    QStringList named;
    for (qint64 i = 0; i < given; ++i)
        named << written[std::size_t(i)]["out"].toString();
    named.sort();
    QStringList made;
    for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        made << out + "/" + name;
    EXPECT_EQ(made, named);
}

TEST(BatchHead, TheSummaryCarriesNoMarkedPixels) {
    const Outcome outcome = run({"batch", "head", kPhoto});
    ASSERT_EQ(outcome.code, 0) << outcome.out;
    const QJsonObject summary = summaryOf(outcome.out);
    EXPECT_FALSE(summary.contains("marked"));
    EXPECT_FALSE(summary.contains("fraction"));
    EXPECT_EQ(summary["command"].toString(), "head");
    EXPECT_TRUE(summaryOf(run({"batch", "bw", kPhoto}).out).contains("marked"));
}

} // namespace
