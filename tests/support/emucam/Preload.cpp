// libemucam.so, preloaded into a program: the emulated camera of the scenario
// file that QUORVANE_EMUCAM_SCENARIO names, in place from the start.
//
// With QUORVANE_EMUCAM_DRIVE=1 it also works the main window of the real
// program as a person would, through its buttons, and checks what the window
// shows: Preview, live frames, the live skin detection, a head detection
// during capture, STOP, Preview again and an unplug; then Exit. Each step is
// reported on stderr; a failed check ends the program with status 1.
#include "EmulatedCamera.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <vector>

namespace {

const char kDevice[] = "/dev/video0";

[[gnu::constructor]] void installScenario() {
    // Programs this one starts (a sanitizer's symbolizer …) get no camera.
    unsetenv("LD_PRELOAD");
    emucam::installFromEnvironment();
}

template <typename Widget = QWidget> Widget* find(const char* name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String(name))
            if (auto* found = qobject_cast<Widget*>(widget)) return found;
    return nullptr;
}

// The newest capture window: each Preview makes one, above the last.
QWidget* captureWindow() {
    QWidget* newest = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("My Capture Window")) newest = widget;
    return newest;
}

int shownFrame() {
    QWidget* window = captureWindow();
    return window ? emucam::frameNumber(window->grab().toImage()) : -1;
}

void check(bool ok, const char* what) {
    std::fprintf(stderr, "emucam drive: %s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) std::_Exit(1);
}

void click(const char* name) {
    auto* button = find<QAbstractButton>(name);
    check(button != nullptr, name);
    button->click();
}

// The steps, each run when the one before has waited its time.
struct Step {
    int waitMs;
    std::function<void()> run;
};

void runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t next) {
    if (next >= steps->size()) return;
    QTimer::singleShot((*steps)[next].waitMs, qApp, [steps, next] {
        (*steps)[next].run();
        runSteps(steps, next + 1);
    });
}

void drive() {
    auto frames = std::make_shared<int>(0);
    auto steps = std::make_shared<std::vector<Step>>(std::vector<Step>{
        {300, [] { click("Btn_PREVIEW"); }},
        {400,
         [frames] {
             QWidget* window = captureWindow();
             check(window && window->isVisible(), "Preview made a visible capture window");
             check(window && window->size() == QSize(320, 240),
                   "the capture window has the granted 320 x 240");
             *frames = shownFrame();
             check(*frames > 0, "the capture window shows a camera frame");
         }},
        {300,
         [frames] {
             const int now = shownFrame();
             check(now > *frames, "the picture is live: newer frames follow");
             *frames = now;
             find<QCheckBox>("CheckBox1")->setChecked(true);
         }},
        {300,
         [] {
             // The skin map: white where a pixel is not skin, the frame's
             // colour where it is.
             const QImage skin =
                 find("Image2")->grab().toImage().convertToFormat(QImage::Format_RGB32);
             int white = 0;
             for (int y = 0; y < std::min(skin.height(), 240); ++y)
                 for (int x = 0; x < std::min(skin.width(), 320); ++x)
                     white += skin.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
             check(white > 320 * 24 && white < 320 * 216, "CheckBox1 shows the live skin map");
             // With CheckBox1 ticked, every tick inside the detection would put
             // the skin map where the search looks for the edge map.
             find<QCheckBox>("CheckBox1")->setChecked(false);
             click("Button5"); // returns when the detection is done
             check(find<QLabel>("Label7")->text().toInt() > 0,
                   "a head detection during capture gives a score");
             click("Btn_STOP");
             check(emucam::stats(kDevice).openFiles == 0, "STOP lets the camera go");
             click("Btn_PREVIEW");
         }},
        {400,
         [frames] {
             const int now = shownFrame();
             check(now > *frames, "Preview again shows the camera live again");
             *frames = now;
             emucam::unplug(kDevice);
         }},
        {300,
         [] {
             check(emucam::stats(kDevice).openFiles == 0, "the unplugged camera is closed");
             check(QApplication::activeModalWidget() == nullptr, "no box after the unplug");
             check(find<QAbstractButton>("Btn_STOP")->isEnabled(), "still capturing");
             click("Button3"); // Exit
         }},
    });
    runSteps(steps, 0);
}

void startDriving() {
    const char* drive = std::getenv("QUORVANE_EMUCAM_DRIVE");
    if (drive && *drive == '1') QTimer::singleShot(0, qApp, [] { ::drive(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
