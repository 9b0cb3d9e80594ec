/*
 * Plays a video file through the main window's own controls: the file is given to the drivers,
 * then the handlers of the Stop and Preview buttons are called as if they had been clicked.
 * Whether a file plays is not stored here but asked of the current capture window each time, so
 * the key handlers do nothing once that window or its file is gone.
 */
#include "app/VideoPlayback.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "files/FileNames.h"

#include <QAction>
#include <QPushButton>

VideoPlayback::VideoPlayback(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QString::fromLatin1(kObjectName));
    const auto key = [this](const char* name, Qt::Key key, auto run) {
        auto* action = new QAction(QString::fromLatin1(name), &m_form);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WindowShortcut);
        // Off until updateKeys() finds a file playing.
        action->setEnabled(false);
        m_form.addAction(action);
        connectHandler(action, &QAction::triggered, this, run);
        return action;
    };
    m_pause = key("playPause", Qt::Key_Space, [this] { togglePause(); });
    m_forward = key("stepForward", Qt::Key_Right, [this] { step(true); });
    m_back = key("stepBack", Qt::Key_Left, [this] { step(false); });
}

VideoPlayer* VideoPlayback::playing() const {
    const CaptureWindow* window = hCaptureWnd.window();
    return window ? window->videoFile() : nullptr;
}

void VideoPlayback::updateKeys() {
    const bool on = playing() != nullptr;
    for (QAction* action : {m_pause, m_forward, m_back})
        action->setEnabled(on);
}

void VideoPlayback::play(const QString& path) {
    // Opened once here, so that a file that cannot be played is refused with
    // its own message before anything changes.
    videoFiles::openReader(files::encodeName(path).toStdString());
    // Must come before restart(), whose Preview would otherwise start on the earlier source.
    m_form.drivers().setVideoFile(path);
    restart();
}

void VideoPlayback::useCameras() {
    m_form.drivers().setVideoFile({});
    // Without a capture under way only the setting changes; restart() would start a preview nobody
    // asked for.
    if (m_form.Btn_STOP->isEnabled()) restart();
}

void VideoPlayback::restart() {
    // An enabled Stop button is the sign that a capture runs, which must end before Preview starts
    // anew.
    if (m_form.Btn_STOP->isEnabled()) m_form.Btn_STOPClick(m_form.Btn_STOP);
    m_form.Btn_PREVIEWClick(m_form.Btn_PREVIEW);
}

void VideoPlayback::togglePause() {
    if (VideoPlayer* file = playing()) {
        file->setPaused(!file->paused());
        // The label says so at once, not at the next frame.
        hCaptureWnd.window()->updatePlaybackLabel();
    }
}

void VideoPlayback::step(bool forward) {
    VideoPlayer* file = playing();
    if (!file) return;
    if (forward) {
        file->stepForward();
    } else {
        file->stepBack();
    }
}
