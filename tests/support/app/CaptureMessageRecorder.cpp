/*
 * Reports each capture message to a callback from an application-wide event filter, before the
 * window itself handles it.
 */
#include "support/app/CaptureMessageRecorder.h"

#include <QCoreApplication>

CaptureMessageRecorder::CaptureMessageRecorder(Seen seen) : m_seen(std::move(seen)) {
    // The application object must already exist here, and must still exist when the destructor
    // takes the filter out again.
    QCoreApplication::instance()->installEventFilter(this);
}

CaptureMessageRecorder::~CaptureMessageRecorder() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CaptureMessageRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Only capture windows receive capture messages.
    if (event->type() == CaptureMessageEvent::eventType()) {
        const auto* message = static_cast<const CaptureMessageEvent*>(event);
        m_seen(*static_cast<const CaptureWindow*>(watched), message->message, message->wParam);
    }
    return false; // the window handles it as always
}
