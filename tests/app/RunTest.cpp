// The whole program, start to end, as the entry runs it.
#include "app/CaptureWindow.h"
#include "app/OpenPictureDialog.h"
#include "app/Quorvane.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "base/Version.h"
#include "capture/video/VideoWriter.h"
#include "imaging/TBitmap.h"
#include "support/app/DialogsSpy.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the whole program inside the test process through runQuorvane and looks at it through the
// global Form1. The call returns only when the program has ended, so a callback that gets a window
// must also see to its end, by the Exit button, by close or by a timer that clicks later. Where no
// window may appear, the callback itself is the failure. Environment variables outlast a test, so
// each one sets or clears QT_QPA_PLATFORM for itself before it starts the program.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);

// The program with these words after its name.
int run(const std::function<void()>& started, const QStringList& words = {}) {
    // Owns the characters that argv points to, so it has to live until runQuorvane returns.
    std::vector<QByteArray> bytes = {"quorvane"};
    for (const QString& word : words)
        bytes.push_back(word.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : bytes)
        argv.push_back(word.data());
    // By C convention argv ends with a null pointer that argc does not count: for the one word
    // "a.bmp", argc is 2 and argv has 3 entries.
    argv.push_back(nullptr);
    int argc = int(bytes.size());
    return runQuorvane(argc, argv.data(), started);
}

TEST(Program, ExitButtonEndsWithCodeZero) {
    // Qt reads this when the application object is made, so it must be set before run. The
    // offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool released = false;
    const int code = run([&] {
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        // Read right after the click, while the form still exists: the bitmaps must be gone by the
        // time the click has been handled, not just when the program ends.
        released = !Form1->sourceBitmap && !Form1->workBitmap;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(released);
}

TEST(Program, CloseBoxEndsWithCodeZero) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(run([] { Form1->close(); }), 0);
}

// A command line and what it must lead to. The test without a display looks for err anywhere in
// the output; the help and version test wants out at the start of stdout and err at the end of
// stderr.
struct CommandLineCase {
    QStringList words;
    int code;
    std::string out, err;
};

TEST(Program, WithoutADisplaySaysSoAndStops) {
    // All three have to go: the offscreen platform that other tests set would let the window start
    // without any display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
    testing::internal::CaptureStderr();
    const int code = run([] { ADD_FAILURE() << "the window started"; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("no display"), std::string::npos) << said;

    // A wrong command line is refused before anything needs a display; Qt's
    // own options are words it knows.
    const CommandLineCase cases[] = {
        {{"--no-such-option"}, 2, "", "quorvane: unknown option 'no-such-option'\n"},
        {{"-x"}, 2, "", "quorvane: unknown option 'x'\n"},
        {{"a.bmp", "b.bmp"}, 2, "", "quorvane: one FILE at most, not 2\n"},
        {{"-platform"}, 2, "", "quorvane: missing value after '-platform'\n"},
        {{"-platform", "xcb", "-reverse", "a.bmp"}, 1, "", "no display"},
    };
    // Code 2 stands for a wrong command line, 1 for a missing display. The last row gets past the
    // words, since "xcb" is the value of -platform, -reverse takes none and a.bmp is the only
    // file, and so it fails at the display with 1.
    for (const CommandLineCase& row : cases) {
        SCOPED_TRACE(row.words.join(' ').toStdString());
        testing::internal::CaptureStderr();
        const int code = run([] { ADD_FAILURE() << "the window started"; }, row.words);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, row.code);
        EXPECT_NE(err.find(row.err), std::string::npos) << err;
    }
}

TEST(Program, HelpAndVersionPrintWithoutAWindowAndWrongWordsSaySo) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string version = std::string("quorvane ") + QUORVANE_VERSION + "\n";
    const std::string hint = "Try 'quorvane --help'.\n";
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "Usage: quorvane [FILE]\n", ""},
        {{"-h"}, 0, "Usage: quorvane [FILE]\n", ""},
        {{"--version"}, 0, version, ""},
        {{"a.bmp", "--version"}, 0, version, ""},
        {{"--nonsense"}, 2, "", "quorvane: unknown option 'nonsense'\n" + hint},
        {{"a.bmp", "b.bmp"}, 2, "", "quorvane: one FILE at most, not 2\n" + hint},
    };
    for (const CommandLineCase& row : cases) {
        SCOPED_TRACE(row.words.join(' ').toStdString());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = run([] { ADD_FAILURE() << "the window started"; }, row.words);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, row.code);
        // rfind from position 0 can match only at the very start, so this asks whether the output
        // begins with row.out; the help text may go on after its usage line.
        EXPECT_EQ(out.rfind(row.out, 0), 0u) << out;
        // The first match must end where the output ends. For an empty row.err the match is at 0,
        // so the size must be 0 as well: help and version print nothing to stderr.
        EXPECT_EQ(err.find(row.err), err.size() - row.err.size()) << err;
    }
}

// What the window shows of an opened picture.
struct Shown {
    // Held as copies, so that two runs can be compared after both programs and their forms are
    // gone.
    QImage image1;
    QString width, height;
    TBitmap source;
    QStringList errors;
};

// Needs a living Form1 with its source bitmap, so it is called from within a run and before the
// form is closed.
Shown shown(const DialogsSpy& spy) {
    return {Form1->Image1->grab().toImage(), Form1->Label8->text(), Form1->Label9->text(),
            *Form1->sourceBitmap, spy.errors};
}

// The program started with FILE: what it shows once the file is opened, and
// that the window then goes on (its Exit button ends it with code 0).
Shown startedWith(const QString& file) {
    Shown seen;
    // Lives outside the callback because the spy must still be there when the timer fires, after
    // the callback has returned. It is made inside, before the file opens, so that an error box
    // goes to it.
    std::unique_ptr<DialogsSpy> spy;
    const int code = run(
        [&] {
            EXPECT_EQ(QCoreApplication::applicationVersion(), QUORVANE_VERSION);
            spy = std::make_unique<DialogsSpy>();
            // The file opens right after this; look once it has.
            QTimer::singleShot(0, [&] {
                seen = shown(*spy);
                EXPECT_TRUE(Form1->isVisible());
                QTest::mouseClick(Form1->Button3, Qt::LeftButton);
                spy.reset();
            });
        },
        {file});
    EXPECT_EQ(code, 0);
    return seen;
}

TEST(Program, OpensTheFileOfTheCommandLineAsTheOpenButtonDoes) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QString photo = kData + "/photos/astronaut-320x240.bmp";
    const Shown fromCommandLine = startedWith(photo);

    Shown fromButton;
    run([&] {
        DialogsSpy spy;
        spy.answerOpenPicture = [&](TOpenPictureDialog& dialog) {
            dialog.FileName = photo;
            return true;
        };
        // The click returns once the picture is open, the spy having answered the dialog on the
        // spot, so the window can be read on the next line without a timer.
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        fromButton = shown(spy);
        Form1->close();
    });

    EXPECT_TRUE(fromCommandLine.errors.isEmpty())
        << fromCommandLine.errors.join('\n').toStdString();
    // The fixed numbers matter beside the comparisons below: two runs that both failed to open the
    // photo would also agree with each other.
    EXPECT_EQ(fromCommandLine.width, "320");
    EXPECT_EQ(fromCommandLine.height, "240");
    EXPECT_EQ(fromCommandLine.width, fromButton.width);
    EXPECT_EQ(fromCommandLine.height, fromButton.height);
    EXPECT_EQ(fromCommandLine.source, fromButton.source);
    EXPECT_EQ(fromCommandLine.image1, fromButton.image1);
}

TEST(Program, AFileThatCannotOpenShowsTheErrorBoxThenTheWindowAsUsual) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Shown usual;
    run([&] {
        DialogsSpy spy;
        // The window with no file given is the measure for the failed ones: a file that does not
        // open must leave the width, the source bitmap and the picture just as they are here.
        usual = shown(spy);
        Form1->close();
    });
    const QString missing = kData + "/open/missing.bmp";
    const struct {
        QString file;
        QString error;
    } rows[] = {
        {kData + "/bmp/bad/badbitcount.bmp", "Bitmap image is not valid."},
        {kData + "/open/README.md", "Unknown picture file extension (.md)"},
        {missing, "Cannot open file " + missing + "."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        const Shown seen = startedWith(row.file);
        // Compares the whole list, so a second error box for the same file fails too.
        EXPECT_EQ(seen.errors, QStringList{row.error});
        EXPECT_EQ(seen.width, usual.width);
        EXPECT_EQ(seen.source, usual.source);
        EXPECT_EQ(seen.image1, usual.image1);
    }
}

TEST(Program, PlaysAVideoOfTheCommandLineAsTheCamera) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QTemporaryDir dir;
    const QString clip = dir.path() + "/clip.mkv";
    {
        // The inner block ends the writer's life before the program opens the clip, and finish is
        // checked first, so a clip that was not written fails here and not as a playback error.
        VideoWriter writer(clip.toStdString(), 32, 24, videoEncodings::mkvFfv1());
        TBitmap frame(32, 24);
        for (int n = 0; n < 5; ++n)
            writer.push(frame);
        ASSERT_TRUE(writer.finish());
    }
    bool playing = false;
    QStringList errors;
    const int code = run(
        [&] {
            // Shared, because the timer's callback runs after this one has returned; its copy of
            // the pointer keeps the spy alive until then. playing and errors may be captured by
            // reference, since run has not returned yet.
            auto spy = std::make_shared<DialogsSpy>();
            QTimer::singleShot(0, [&, spy] {
                // The order counts: window() is tested before videoFile is called on it, so a
                // capture that never started gives false and not a null access.
                playing = Form1->Btn_STOP->isEnabled() && hCaptureWnd.window() &&
                          hCaptureWnd.window()->videoFile();
                errors = spy->errors;
                QTest::mouseClick(Form1->Button3, Qt::LeftButton);
            });
        },
        {clip});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
