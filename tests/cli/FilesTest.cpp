// Files as the system holds them: names as bytes, inputs that are regular
// files only, outputs written whole or not at all, one writer at a time.
#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "support/files/SimulatedFullDisk.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads through InputFile, so the tests check what was written with the same class that refuses
// odd inputs. A path that cannot be opened throws EFOpenError out of the calling test.
QByteArray contents(const QString& path) {
    files::InputFile file(path);
    return file.readAll();
}

// The commit is what puts the bytes under the name; a file dropped before it leaves nothing. The
// result of write need not be checked here, since commit throws after a write that failed.
void put(const QString& path, const QByteArray& bytes) {
    files::AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

// Lists hidden names too, so a temporary file left under a dotted name would show. A folder that
// cannot be opened gives the same empty list as an empty one.
std::vector<std::string> entries(const QString& folder) {
    std::vector<std::string> names;
    const QByteArray path = files::encodeName(folder);
    if (DIR* dir = opendir(path.constData())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, and the callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileNames, AnyBytesRoundTripAndValidUtf8StaysText) {
    // The first, second and fourth names are valid UTF-8 and the other six are not, so both
    // answers of isValidUtf8 are met below.
    const QByteArray cases[] = {"photo.png",
                                "caf\xc3\xa9.bmp",           // UTF-8
                                "caf\xe9.bmp",               // Latin-1: a stray byte
                                "\xf0\x9f\x98\x80.png",      // outside the basic plane
                                "\xc0\xaf",                  // an overlong '/'
                                "\xed\xa0\x80",              // an encoded surrogate
                                "\xf4\x90\x80\x80",          // above U+10FFFF
                                "\xe2\x82",                  // cut short
                                QByteArray("a\x80\xff", 3)}; // bare continuation and 0xFF
    for (const QByteArray& name : cases) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString decoded = files::decodeName(name);
        EXPECT_EQ(files::encodeName(decoded), name);
        // For a valid name decodeName must agree with Qt's own decoding. For an invalid one it
        // must differ, because fromUtf8 puts a replacement character where the bad bytes stood and
        // the name could not be turned back.
        EXPECT_EQ(decoded == QString::fromUtf8(name), name.isValidUtf8());
    }
    // Pins the form a stray byte takes: 0xDC00 + 0xE9 = 0xDCE9, a lone low surrogate, which valid
    // UTF-8 can never decode to. Index 3 is the character after "caf".
    EXPECT_EQ(files::decodeName("caf\xe9").at(3).unicode(), 0xDCE9);
}

struct Refusal {
    const char* name;
    std::string (*make)(const QTemporaryDir& dir); // the path made, or empty to skip
    // An empty reason means the message ends after the path, with no colon.
    const char* why;
};

// Nobody opens the other end, so a plain blocking open for reading would wait here for good.
std::string fifo(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("pipe.bmp").toStdString();
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}
// The name in the folder is a link, so the refusal has to come from the kind of file it leads to
// and not from the link itself.
std::string deviceLink(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("zero.bmp").toStdString();
    return symlink("/dev/zero", path.c_str()) == 0 ? path : std::string();
}
// Opening a folder read-only succeeds on Linux and only the read fails, so the kind must be looked
// at for this reason to be given.
std::string folder(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("folder.bmp").toStdString();
    return mkdir(path.c_str(), 0700) == 0 ? path : std::string();
}
// Makes nothing, yet returns a path, because an empty one would skip the test.
std::string missing(const QTemporaryDir& dir) {
    return dir.filePath("missing.bmp").toStdString();
}

class InputRefusals : public testing::TestWithParam<Refusal> {};

// Never a hang (a FIFO without a writer) and never a read without end
// (/dev/zero): refused with the reason before a byte is read.
TEST_P(InputRefusals, NameTheFileAndWhy) {
    QTemporaryDir dir;
    const std::string path = GetParam().make(dir);
    if (path.empty()) GTEST_SKIP() << "cannot make it here";
    try {
        files::InputFile file(QString::fromStdString(path));
        // Reached only when the constructor threw nothing, which fails the test.
        ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
        const std::string why = GetParam().why;
        EXPECT_EQ(e.message(), "Cannot open file " + path + (why.empty() ? "" : ": " + why));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputRefusals,
                         testing::Values(Refusal{"Fifo", fifo, "it is a FIFO, not a regular file"},
                                         Refusal{"LinkToDevZero", deviceLink,
                                                 "it is a device, not a regular file"},
                                         Refusal{"Folder", folder, "it is a folder, not a file"},
                                         Refusal{"Missing", missing, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFile, AFullDiskLeavesTheEarlierFileAndNamesTheCause) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    put(path, "earlier");
    // The first write fills the room exactly (nothing, 3 bytes or 1000 bytes) and succeeds; the
    // four bytes of "more" then find no space. So the failure is met at the first byte and after
    // some data alike.
    for (const std::int64_t room : {0, 3, 1000}) {
        SCOPED_TRACE(room);
        // Declared before the file, so it is destroyed after it: the file's own clean-up still
        // runs on the full disk.
        const files::SimulatedFullDisk full(room);
        files::AtomicFile file(path);
        EXPECT_TRUE(file.write(QByteArray(int(room), 'x')));
        EXPECT_FALSE(file.write("more"));
        try {
            // The failed write only returned false; the commit has to remember it and throw with
            // its cause.
            file.commit();
            ADD_FAILURE() << "committed";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.message(),
                      "Cannot create file " + path.toStdString() + ": no space left on device");
        }
    }
    EXPECT_EQ(contents(path), "earlier");
    // Nothing else is left in the folder: no temporary file, no part.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(AtomicFile, UncommittedLeavesNothingAndCommittedKeepsTheModeOfTheFileReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    {
        // Leaving the block without a commit is the case tested: the destructor must take the
        // temporary file away.
        files::AtomicFile file(path);
        file.write("never seen");
    }
    EXPECT_TRUE(entries(dir.path()).empty());
    put(path, "first");
    // 0640 differs from the 0600 of a mkstemp file and from the 0644 a new file gets under the
    // usual umask, so the check below shows that the mode was carried over.
    chmod(files::encodeName(path).constData(), 0640);
    put(path, "second");
    EXPECT_EQ(contents(path), "second");
    struct stat info {};
    ASSERT_EQ(stat(files::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ASymlinkKeepsPointingAtTheFileItNames) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt"), link = dir.filePath("link.txt");
    put(target, "old");
    ASSERT_EQ(symlink(files::encodeName(target).constData(), files::encodeName(link).constData()),
              0);
    // A rename onto the link's own name would put a regular file in its place and leave the target
    // "old"; the two checks below cover both halves.
    put(link, "new");
    EXPECT_EQ(contents(target), "new");
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and S_ISLNK could never hold.
    ASSERT_EQ(lstat(files::encodeName(link).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Writers racing on one name: the file is always one writer's whole content,
// never a mix or a part.
TEST(AtomicFile, RacingWritersLeaveOneWholeFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.bin");
    constexpr int kWriters = 8, kRounds = 20;
    // Each body has its own letter and length, from 65536 times 'a' to 72536 times 'h', so a mixed
    // or shortened file equals none of them.
    std::vector<QByteArray> bodies;
    for (int w = 0; w < kWriters; ++w)
        bodies.push_back(QByteArray(64 * 1024 + w * 1000, char('a' + w)));
    // A jthread joins when destroyed, and these are declared after the path and the bodies they
    // use, so the threads end before that data goes.
    std::vector<std::jthread> writers;
    // The writer's number is captured by value because the loop goes on changing it; the bodies
    // are shared by reference and only read from here on.
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                files::AtomicFile file(path);
                // Pieces of 4096 bytes make at least 16 writes a body, which gives the writers
                // time to overlap. The last may be short: 66536 bytes end with a piece of 1000.
                for (qsizetype at = 0; at < bodies[w].size(); at += 4096)
                    file.write(bodies[w].mid(at, 4096));
                file.commit();
            }
        });
    for (int check = 0; check < 200; ++check) {
        struct stat info {};
        // Until the first commit there is no file to read, so such a check is passed over.
        if (stat(files::encodeName(path).constData(), &info) != 0) continue;
        const QByteArray seen = contents(path);
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), seen), bodies.end())
            << "a mixed or partial file of " << seen.size() << " bytes";
    }
    // Destroying the threads joins them, so the folder is listed after the last commit.
    writers.clear();
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shared.bin"});
}

TEST(AtomicFile, ASecondWriterOfALockedFileIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("results.jsonl");
    put(path, "earlier");
    files::AtomicFile first(path);
    first.lockTarget();
    // Both objects live in one process, so the lock must belong to the opened file and not to the
    // process, or the second would be let through.
    files::AtomicFile second(path);
    try {
        second.lockTarget();
        ADD_FAILURE() << "locked twice";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(),
                  "Cannot create file " + path.toStdString() + ": another run is writing it");
    }
    // The refused attempt must not have cost the first writer its lock or its file, even while the
    // second object is still alive.
    first.write("mine");
    first.commit();
    EXPECT_EQ(contents(path), "mine");
}

TEST(AtomicFile, ALockFileMadeForAFailedRunGoesWithIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("results.jsonl");
    {
        const files::SimulatedFullDisk full(0);
        files::AtomicFile file(path);
        // Nothing has this name yet, so whatever is made to hold the lock is new and must go when
        // the run fails.
        file.lockTarget();
        file.write("x");
        EXPECT_THROW(file.commit(), EFCreateError);
    }
    // Checked after the block, once the destructor of the file has run.
    EXPECT_TRUE(entries(dir.path()).empty());
}

} // namespace
