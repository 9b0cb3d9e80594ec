#pragma once
// Recording what the capture window shows, from the camera panel's menu:
// 錄影… asks where and how, and records until 停止錄影 (or STOP).
//
// The dialog of 錄影…: where the recording goes (its extension picks MP4 with
// H.264 or MKV with lossless FFV1, as the list beside it shows), and whether
// the frames are recorded bare or with the marks and labels drawn over them.
// It runs modally through the application's dialogs (Dialogs.h).

#include "app/CaptureRecording.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;
class TForm1;

namespace recordingDialog {

// The choice made, or nothing when cancelled or no name was given. A name
// without the extension of an encoding gets the chosen encoding's.
std::optional<CaptureRecording::Choice> ask(QWidget* parent, const QString& suggested);

// The name to offer for a new recording: `path` while no file goes by it,
// else the first free one of name-2, name-3 … beside it (name-3 after
// name-2.mp4), so that accepting what is offered never writes over an
// earlier recording.
QString freshName(const QString& path);

// The object names of the dialog's parts, for whoever answers it.
inline constexpr const char* kPath = "recordingPath";
inline constexpr const char* kEncoding = "recordingEncoding";
inline constexpr const char* kWithMarks = "recordingWithMarks";

} // namespace recordingDialog

// The two entries of the camera panel's menu, there while the latest capture
// window has a camera or file connected: 錄影… enabled while it records
// nothing, 停止錄影 while it records.
class RecordingActions : public QObject {
    Q_DECLARE_TR_FUNCTIONS(RecordingActions)

public:
    // A child of the window under this name.
    static constexpr const char* kObjectName = "recordingActions";
    explicit RecordingActions(TForm1& form);

    // Adds the entries, each enabled as the capture stands now; none without
    // a capture.
    void addTo(QMenu& menu);
    QAction* startAction() const { return m_start; }
    QAction* stopAction() const { return m_stop; }

    // Asks for the recording and starts it; raises the writer's message when
    // the file cannot be created.
    void start();
    // Ends the recording; the file is finished.
    void stop();

private:
    TForm1& m_form;
    QAction* m_start = nullptr;
    QAction* m_stop = nullptr;
    QString m_lastPath;
};
