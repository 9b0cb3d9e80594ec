// A decoder's silence is its own thread's: other threads' messages and the
// process's stderr stay as they were, unless the program owns its stderr.

#include "pictures/ImageFiles.h"
#include "pictures/QuietStart.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// hear runs on whichever thread logs, here the test's own and a second one, so appends to heard
// take this lock.
std::mutex heardMutex;
QStringList heard;

void hear(QtMsgType, const QMessageLogContext&, const QString& message) {
    const std::lock_guard lock(heardMutex);
    heard << message;
}

// The inode tells where stderr leads: redirecting descriptor 2 keeps its number but changes the
// file behind it.
ino_t stderrFile() {
    struct stat info {};
    fstat(STDERR_FILENO, &info);
    return info.st_ino;
}

} // namespace

TEST(QuietDecoders, OnlyTheDecodingThreadsMessagesAreDroppedAndTheHostsHandlerStays) {
    const QtMessageHandler before = qInstallMessageHandler(hear);
    {
        const QuietDecoders quiet;
        qWarning("decoder's own complaint");
        // Joining here has this message recorded before the later ones, which fixes the order
        // compared at the end.
        std::thread([] { qWarning("another thread's warning"); }).join();
        { const QuietDecoders nested; }
        // The nested object has ended by now; its end must not lift the outer one's silence.
        qWarning("still quiet inside the outer one");
    }
    qWarning("after the decoder");
    {
        const RuntimeDirNoticeMuted start;
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'");
        qWarning("any other start-up warning");
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(heard, QStringList({"another thread's warning", "after the decoder",
                                  "any other start-up warning"}));
}

TEST(QuietDecoders, StderrIsLeftAloneUnlessTheProgramOwnsIt) {
    const ino_t own = stderrFile();
    {
        const QuietDecoders quiet;
        EXPECT_EQ(stderrFile(), own);
        EXPECT_EQ(QuietDecoders::savedStderrDescriptor(), -1);
    }
    // The scope above must run before this call, as it expects stderr untouched while the program
    // has not claimed it.
    letDecodersSilenceStderr();
    {
        const QuietDecoders quiet;
        EXPECT_NE(stderrFile(), own);
        EXPECT_GE(QuietDecoders::savedStderrDescriptor(), 0);
    }
    EXPECT_EQ(stderrFile(), own);
}
