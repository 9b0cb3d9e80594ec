#pragma once
// A main window with scripted cameras behind the driver registry, and a record
// of every capture message the window's commands send.

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/DriverDialogs.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "support/app/CaptureMessageRecorder.h"
#include "support/app/DialogsSpy.h"
#include "support/capture/FakeDriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// A capture message as the tests write it: "connect 3", "get 44", "grab" …
inline QString describe(CaptureMessage message, std::intptr_t wParam) {
    switch (message) {
    case CaptureMessage::DriverConnect:
        return QStringLiteral("connect %1").arg(wParam);
    case CaptureMessage::DriverDisconnect:
        return QStringLiteral("disconnect");
    case CaptureMessage::EditCopy:
        return QStringLiteral("copy");
    case CaptureMessage::DlgVideoFormat:
        return QStringLiteral("format dialog");
    case CaptureMessage::DlgVideoSource:
        return QStringLiteral("source dialog");
    case CaptureMessage::GetVideoFormat:
        return QStringLiteral("get %1").arg(wParam);
    case CaptureMessage::SetVideoFormat:
        return QStringLiteral("set %1").arg(wParam);
    case CaptureMessage::DlgVideoCompression:
        return QStringLiteral("compression dialog");
    case CaptureMessage::SetPreview:
        return QStringLiteral("preview %1").arg(wParam);
    case CaptureMessage::SetOverlay:
        return QStringLiteral("overlay %1").arg(wParam);
    case CaptureMessage::SetPreviewRate:
        return QStringLiteral("rate %1").arg(wParam);
    case CaptureMessage::SetScale:
        return QStringLiteral("scale %1").arg(wParam);
    case CaptureMessage::GrabFrameNoStop:
        return QStringLiteral("grab");
    }
    return {};
}

// True when this machine has a video device: a real camera could then answer
// where a test expects none.
inline bool anyVideoDevice() {
    return !QDir(QStringLiteral("/dev"))
                .entryList({QStringLiteral("video*")}, QDir::System)
                .isEmpty();
}

class CaptureFixture : public testing::Test {
protected:
    void SetUp() override {
        // The capture state as at program start; the window brings its own
        // driver registry and frame clipboard.
        hCaptureWnd = {};
        captureFormat = {};
        driverIndex = 0;
        form = createMainForm();
    }

    void TearDown() override { form.reset(); }

    void useCameras(std::map<int, FakeCamera> cameras) {
        form->drivers().setBackEnds({fakeCameras(std::move(cameras), log)});
    }

    // The Capturing state: timer on, STOP and the check box enabled, Preview not.
    void expectCapturing() const {
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_FALSE(form->Btn_PREVIEW->isEnabled());
        EXPECT_TRUE(form->Btn_STOP->isEnabled());
        EXPECT_TRUE(form->CheckBox1->isEnabled());
    }

    void tick() { form->Timer1Timer(form->Timer1); }

    DialogsSpy dialogs;
    QStringList& messages = dialogs.messages;
    QStringList& errors = dialogs.errors;
    QStringList sent;
    std::vector<const CaptureWindow*> receivers;
    CaptureMessageRecorder recorder{
        [this](const CaptureWindow& window, CaptureMessage message, std::intptr_t wParam) {
            sent << describe(message, wParam);
            receivers.push_back(&window);
        }};
    std::unique_ptr<TForm1> form;
    std::shared_ptr<FakeCameraLog> log = std::make_shared<FakeCameraLog>();
};

inline const QString kConnectFailed = QString::fromUtf8("攝影機連接失敗..");
