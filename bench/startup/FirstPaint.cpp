// Preloaded into a Qt program by the start-up benchmark: the process ends,
// with status 0, as soon as its first top-level window has been exposed and
// painted. The time from starting the program to its exit is then the time
// the window takes to show, the same way for the window program and for the
// minimal window it is measured against.
//
// A routine Qt runs when the application object is made installs an event
// filter on it; the filter delivers the window's first expose event itself
// (the widgets paint their backing store while handling it) and ends the
// process straight after, without running the program's own teardown.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose || !watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (!window->isTopLevel() || !window->isVisible()) return false;
        static_cast<QObject*>(window)->event(event);
        if (!window->isExposed()) return true;
        std::fflush(stdout);
        _exit(0);
    }
};

void installFilter() {
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

[[gnu::constructor]] void addRoutine() {
    qAddPreRoutine(installFilter);
}

} // namespace
