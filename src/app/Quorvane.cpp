#include "app/Quorvane.h"

#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Exceptions.h"

#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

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
    if (!haveDisplay()) {
        std::fputs("quorvane: no display to show the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set).\n"
                   "Start it from a desktop session, or on a virtual display: xvfb-run quorvane\n",
                   stderr);
        return 1;
    }

    TApplication application(argc, argv);
    try {
        std::unique_ptr<TForm1> form = createMainForm();
        form->show();
        if (started) QTimer::singleShot(0, started);
        application.exec();
    } catch (const Exception& e) {
        application.showException(QString::fromStdString(e.message()));
    }
    return 0;
}
