#include "app/Quorvane.h"

#include "app/Application.h"
#include "app/Language.h"
#include "app/Unit1.h"
#include "app/VideoPlayback.h"
#include "base/Exceptions.h"
#include "base/HelpPage.h"
#include "base/Version.h"
#include "capture/VideoFiles.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"
#include "pictures/QuietStart.h"

#include <QCommandLineParser>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The desktop entry, icon and AppStream metadata share this name (data/).
constexpr const char* kDesktopId = "io.github.quorvane.Quorvane";

// The window program's help: --help prints it, and the build renders it as
// the manual page quorvane(1) with --help-man.
help::Page helpPage() {
    help::Page page;
    page.program = "quorvane";
    page.summary = "skin-colour classification and elliptical head detection, on pictures and "
                   "camera frames";
    page.usage = {"[FILE]", "--help | --version"};
    page.description =
        "quorvane shows one window: every command a button, every result a picture or a number. "
        "開啟圖形檔 opens a picture; 膚色偵測(HSV) and 膚色偵測(CrCb) mark the skin-coloured "
        "pixels of the source image, 黑白 thresholds it, 輪廓 draws its edge map, and "
        "人臉偵測(橢圓) finds the best-fitting ellipse. Preview shows the first camera found, "
        "live. "
        "The lab (Ctrl+L) tunes each rule's bounds.\n\n"
        "FILE opens once the window is shown, as 開啟圖形檔 opens a chosen file: " +
        kindsInWords(FormatUse::Opened).toStdString() +
        ". A bitmap becomes the source image; the other kinds are shown. A video "
        "(.mp4, .mkv, .avi, .webm …) plays in the camera panel as a camera does: Space pauses, "
        "the arrow keys step while paused. A file that cannot be opened is reported in an "
        "error box, and the window goes on.\n\n"
        "Without a display it says so and stops; xvfb-run quorvane runs it on a virtual display. "
        "quorvane-cli(1) runs the same commands without a window.";
    page.sections = {
        {"Options",
         "Qt's own options (such as -platform NAME) are taken too.",
         {{"-h, --help", "show this help and exit", {}},
          {"--version", "print the version and exit", {}},
          {"--lang LANG",
           "the language of the lab, the menus and the dialogs around the window: zh_TW "
           "(Traditional Chinese) or en (English); by default English when the locale's "
           "language is English, else Traditional Chinese. The window's own texts never change",
           {}}}},
        {"Exit status",
         "0 when the window closes, 1 without a display, 2 when the command line is wrong.",
         {}},
    };
    return page;
}

std::string version() {
    return std::string("quorvane ") + QUORVANE_VERSION + '\n';
}

QCommandLineParser& describe(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser.addOption(QCommandLineOption("version"));
    parser.addOption(QCommandLineOption("lang", QString(), QStringLiteral("LANG")));
    QCommandLineOption man("help-man");
    man.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(man);
    return parser;
}

QStringList wordsOf(int argc, char** argv) {
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words;
}

// --help, --version and --help-man answer before anything of Qt's starts, so
// they need no display; the text to print, or empty.
std::string answerBeforeStart(const QStringList& words) {
    QCommandLineParser parser;
    // Qt's own options are not known yet: they fail the parse, but every word
    // is still looked at.
    describe(parser).parse(words);
    if (parser.isSet("help")) return help::text(helpPage());
    if (parser.isSet("version")) return version();
    if (parser.isSet("help-man")) return help::manPage(helpPage(), QUORVANE_VERSION);
    return {};
}

// The options Qt's application objects take out of the command line (the
// window system's, the style's, the debugger's), and whether each takes a
// value: a command line is checked against them before Qt starts, so that a
// wrong word is refused, with exit 2, even where no display could be opened.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"reverse", false},      {"session", true},
    {"display", true},       {"geometry", true},
    {"title", true},         {"icon", true},
    {"name", true},          {"style", true},
    {"stylesheet", true},    {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},         {"visual", true},
    {"testability", false},
};

// What is wrong with the words, or empty: an unknown option, a missing
// value, more than one FILE. `withQtOptions`: the words still hold Qt's own
// options (before Qt has taken them out), which Qt writes with one dash.
QString usageError(const QStringList& words, bool withQtOptions) {
    QCommandLineParser parser;
    describe(parser);
    if (withQtOptions) {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        for (const QtOption& option : kQtOptions) {
            QCommandLineOption qt(QString::fromLatin1(option.name));
            if (option.takesValue) qt.setValueName(QStringLiteral("value"));
            parser.addOption(qt);
        }
    }
    if (!parser.parse(words)) return parser.errorText();
    if (parser.isSet("lang") && !languageNamed(parser.value("lang")))
        return QStringLiteral("unknown language '%1' for --lang (zh_TW or en)")
            .arg(parser.value("lang"));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return QStringLiteral("one FILE at most, not %1").arg(files.size());
    return {};
}

// Says what is wrong with the command line, as the command line tool does.
int usage(QString error) {
    if (error.endsWith('.')) error.chop(1);
    if (!error.isEmpty()) error[0] = error[0].toLower();
    std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help'.\n", error.toLocal8Bit().constData());
    return 2;
}

bool haveDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // Qt ends the process when its window system cannot be reached, so ask
    // first: a platform chosen by hand, an X display or a Wayland display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
#else
    // Windows, macOS and Android have their one window system always there.
    return true;
#endif
}

} // namespace

int runQuorvane(int argc, char** argv, const std::function<void()>& started) {
    const QStringList words = wordsOf(argc, argv);
    const std::string answer = answerBeforeStart(words);
    if (!answer.empty()) {
        std::fputs(answer.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (const QString error = usageError(words, true); !error.isEmpty()) return usage(error);
    if (!haveDisplay()) {
        std::fputs("quorvane: no display to show the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or on a virtual display: xvfb-run quorvane\n",
                   stderr);
        return 1;
    }

    // The window owns its stderr: libpng's own error lines are kept off it,
    // beside the message the window shows.
    letDecodersSilenceStderr();
    std::optional<TApplication> application;
    {
        const RuntimeDirNoticeMuted quietStart;
        application.emplace(argc, argv);
    }
    QCoreApplication::setApplicationVersion(QUORVANE_VERSION);
    // Where the lab remembers its place (~/.config/quorvane/quorvane.conf).
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
    QGuiApplication::setDesktopFileName(kDesktopId);
    // What Qt left: the words without its own options.
    if (const QString error = usageError(QCoreApplication::arguments(), false); !error.isEmpty())
        return usage(error);
    QCommandLineParser parser;
    describe(parser).parse(QCoreApplication::arguments());
    const QString file = parser.positionalArguments().value(0);
    useLanguage(parser.isSet("lang") ? *languageNamed(parser.value("lang"))
                                     : languageOf(QLocale::system()));
    try {
        std::unique_ptr<TForm1> form = createMainForm();
        form->show();
        // Once the window is shown, the file opens as a chosen file does (a
        // video plays as the camera): an error goes to the error box, and the
        // window goes on.
        QTimer::singleShot(0, [&form, &file, &started] {
            if (started) started();
            if (file.isEmpty()) return;
            TApplication::runHandler([&] {
                if (videoFiles::isVideoFileName(file))
                    form->videoPlayback()->play(file);
                else
                    form->openPictureFile(file);
            });
        });
        application->exec();
    } catch (const Exception& e) {
        application->showException(QString::fromStdString(e.message()));
    }
    return 0;
}
