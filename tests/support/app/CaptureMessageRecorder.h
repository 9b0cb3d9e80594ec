#pragma once
// Sees every capture message sent to any capture window, in order, with the
// window that receives it and its wParam; messages that are not sent (no
// window) are not seen. It watches with an event filter on the application,
// for its lifetime.

#include "app/CaptureWindow.h"

#include <QObject>

#include <cstdint>
#include <functional>

class CaptureMessageRecorder final : public QObject {
public:
    using Seen = std::function<void(const CaptureWindow& window, CaptureMessage message,
                                    std::intptr_t wParam)>;

    explicit CaptureMessageRecorder(Seen seen);
    ~CaptureMessageRecorder() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Seen m_seen;
};
