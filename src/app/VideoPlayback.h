#pragma once
// A video file as the main window's camera: play() makes the file the
// camera at driver index 0 (the driver registry's row of files) and starts
// it as Preview starts a camera; the keys pause it (Space) and, while it is
// paused, step a frame back or forth (Left, Right). The keys belong to the
// window only while a file plays, so that Space clicks a focused button as
// before whenever no file is used.

#include <QObject>
#include <QString>

class QAction;
class TForm1;
class VideoPlayer;

class VideoPlayback : public QObject {
public:
    // A child of the window under this name.
    static constexpr const char* kObjectName = "videoPlayback";
    explicit VideoPlayback(TForm1& form);

    // Plays the file in the capture panel, in place of whatever the panel
    // showed: what is captured now stops, and Preview starts on the file.
    // Raises the file's own message, changing nothing, when it is no video
    // that can be played.
    void play(const QString& path);
    // Back to the cameras: the file is forgotten, and a capture under way
    // starts again on the first camera.
    void useCameras();

    // The file the latest capture window plays; nullptr for a camera or none.
    VideoPlayer* playing() const;
    // Turns the keys on while a file plays and off otherwise: called when a
    // capture starts or stops.
    void updateKeys();

    void togglePause();
    void step(bool forward);

    QAction* pauseAction() const { return m_pause; }
    QAction* forwardAction() const { return m_forward; }
    QAction* backAction() const { return m_back; }

private:
    void restart();

    TForm1& m_form;
    QAction* m_pause = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_back = nullptr;
};
