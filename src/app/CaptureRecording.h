#pragma once
// A recording of what a capture window shows: each frame the window grabs is
// queued for a VideoWriter, which converts, encodes and writes it on a thread
// of its own, so the frame tick keeps its period. A frame that finds the
// queue full is dropped rather than waited for; the frames kept keep the
// times they were shown at.
//
// A write that fails (a full disk, a folder that went away) stops the
// recording with the writer's message; the file written so far stays
// playable (VideoWriter.h).

#include "capture/VideoFiles.h"
#include "imaging/TBitmap.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class CaptureRecording {
public:
    // What the recording dialog asks.
    struct Choice {
        QString path;           // its extension picks the encoding (.mp4 or .mkv)
        bool withMarks = false; // the marks and labels drawn over the frames, as shown
    };
    // The frames waiting for the encoder take at most this much memory:
    // small frames queue deep enough to ride out an encoder's pause, a full
    // HD frame some ten deep.
    static constexpr std::int64_t kQueueBytes = 64 << 20;
    static constexpr int kMaxQueueFrames = 64;
    // The rate a source that gives none is recorded at: the frame tick's.
    static constexpr double kDefaultRate = 30;

    // Creates the file for frames of the size; raises what VideoWriter raises.
    CaptureRecording(const Choice& choice, int width, int height, double frameRate);

    // Queues the frame at the time since the first; false once the recording
    // has stopped, error() then saying why.
    bool record(const TBitmap& frame);
    // Writes what is queued and finishes the file: true when all was written.
    bool finish();

    QString error() const { return QString::fromStdString(m_writer->error()); }
    const Choice& choice() const { return m_choice; }
    // Seconds since the first frame recorded; 0 before it.
    double seconds() const { return m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0; }
    std::int64_t framesWritten() const { return m_writer->framesWritten(); }
    std::int64_t framesDropped() const { return m_writer->framesDropped(); }

private:
    Choice m_choice;
    std::unique_ptr<VideoOutput> m_writer;
    QElapsedTimer m_clock;
};
