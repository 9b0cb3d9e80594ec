#pragma once
// Following the head live. While it is on, every camera tick that ends well
// (the frame taken into the source image, the live skin detection run when
// CheckBox1 asks) is followed by a head detection on that frame over the
// radius range typed into Edit1 and Edit2, at the window's head reduction,
// all read from the window's model. With every score, the command's own
// (`edge`) too, the frames are followed by imaging::HeadFollowing, as the
// command line's `track` follows a video: searched near the last head, in
// full when it is lost and every few frames (a full search gives what the
// button gives that frame), the ring smoothed; with a score that can find no
// head, a frame without a head above the score's threshold shows 未找到頭部
// over the live picture and Image1 instead of a ring, and the labels read 0,
// 0, 0 with the best score the search came to. The result is shown at
// once, through the model: both outlines in red over the live picture and over Image1 (a copy of
// the frame, the source image itself stays the frame), and the position, radius and score labels.
// The work image and Image2 keep what the tick left there; no message runs inside a followed frame.
// While it is off, a tick does its own steps only.
//
// The followed results can be recorded to a CSV file (time, x, y, radius,
// score, as the labels show them: 0, 0, 0 and the best score for no head), and the rates are kept:
// frames per second the camera delivered and the window showed, and the detection's time per frame.

#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadTracker.h"
#include "imaging/TBitmap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPoint>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class WindowModel;

class HeadFollower : public QObject {
    Q_DECLARE_TR_FUNCTIONS(HeadFollower)

public:
    HeadFollower(WindowModel& model, QObject* parent);

    // The switch, checkable, showing the model's: the camera panel's menu
    // holds it.
    QAction* followAction() const { return m_follow; }
    bool following() const;
    void setFollowing(bool on);

    // Recording: each followed frame becomes one line of the file. Starting
    // replaces what the file held; a file that cannot be written raises
    // EFCreateError and nothing is recorded.
    bool recording() const { return m_record.isOpen(); }
    void startRecording(const QString& path);
    void stopRecording();
    // Asks for the file through the application's dialogs, then starts.
    void chooseRecording();
    // frame: a video file's frame number in the file (0 the first), a
    // camera's count of frames recorded before it; time: a video file's frame
    // time in seconds, a camera's seconds since the recording began.
    static constexpr const char* kRecordHeader = "frame,time,x,y,radius,score";
    // What the live picture and the lab say when a frame has no head.
    static constexpr const char* kNoHead = QT_TRANSLATE_NOOP("HeadFollower", "No head found");
    static QString noHeadText() { return tr(kNoHead); }

    // The last followed frame's result, in the frame's coordinates.
    // A frame without a head leaves radius 0 and the best score searched.
    const imaging::HeadAnswer& lastHead() const { return m_last; }
    // The reduction the last frame was searched at (a score that searches
    // the radius range searches it at the plan's reduction; 1 for the others).
    int lastReduction() const { return m_lastReduction; }
    // The last followed frame's search and the answer shown.
    const imaging::FollowedFrame& lastFollowed() const { return m_lastFollowed; }
    int framesFollowed() const { return m_framesFollowed; }

    // Over the last second of following: frames per second the camera
    // delivered (0 when its driver does not count them) and the window
    // showed, and the mean detection time per frame in milliseconds.
    struct Rates {
        double delivered = 0;
        double shown = 0;
        double detectionMs = 0;
    };
    Rates rates() const;

    // Called after every followed frame (the lab shows the rates).
    std::function<void()> followed;

    // The end of a good tick: follows the frame when following is on. A
    // radius range that cannot be searched switches following off and raises
    // the range's error, so it is reported once.
    void frameTaken();
    // One followed frame, whatever the switch says.
    void followFrame();

private:
    struct Sample {
        qint64 atNs;
        std::uint64_t delivered;
        qint64 detectionNs;
    };

    void findHead(const TBitmap& frame, std::int32_t minRadius, std::int32_t maxRadius);
    void showMarks();

    WindowModel& m_model;
    QAction* m_follow = nullptr;
    imaging::HeadDrawing m_drawing;
    TBitmap m_marked;           // the frame with the outlines drawn, shown in Image1
    imaging::HeadAnswer m_last; // radius 0: no ring to draw
    int m_lastReduction = 1;
    // The following, from the model's options when the first frame came;
    // dropped when they change.
    std::optional<imaging::HeadFollowing> m_scored;
    imaging::FollowedFrame m_lastFollowed;
    std::vector<QPoint> m_noHeadPoints; // kNoHead as pixels, drawn once
    int m_framesFollowed = 0;
    std::int64_t m_framesRecorded = 0; // since the recording began

    QElapsedTimer m_clock;
    std::deque<Sample> m_samples; // the last second's frames

    QFile m_record;
    qint64 m_recordStartNs = 0;
};
