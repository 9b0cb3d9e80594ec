#pragma once
// The driver registry: which camera back ends this build has, and the driver
// that connects for a driver index 0 … 9.
//
// The back ends are one table, filled per platform by the build (V4L2 on
// Linux; none elsewhere yet, where every connection is refused), after the
// row of video files: a file chosen with setVideoFile() is the one camera,
// at index 0, and no camera answers while it is chosen; with none chosen that
// row has nothing and the cameras answer alone. For an index, the first back end whose driver
// connects wins.
//
// A registry also keeps what its cameras must remember between connections
// (the size each was granted) and hands it to the drivers it makes. The
// window owns one registry; each test, tool or benchmark makes its own, so
// nothing is shared between them and nothing needs resetting.
//
// setBackEnds() is the one seam: tests put scripted cameras in place of the
// platform's, and a program that brings its own camera adds its row there.

#include "capture/CaptureDriver.h"
#include "capture/VideoFiles.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Makes a back end's driver for an index 0 … 9, not yet connected; nullptr
// when the back end has no camera at that index.
using DriverFactory = std::function<std::unique_ptr<CaptureDriver>(int index)>;

// One row of the table: a back end and how it makes its drivers.
struct CaptureBackEnd {
    QString name; // for people reading the table ("V4L2")
    DriverFactory makeDriver;
    // The row plays the chosen video file: while a file is chosen it is the
    // one camera, so only such rows are asked, and a file gone since it was
    // chosen gets no camera in its place.
    bool playsVideoFile = false;
};

class DriverRegistry {
public:
    // With the platform's back ends.
    DriverRegistry();
    DriverRegistry(const DriverRegistry&) = delete;
    DriverRegistry& operator=(const DriverRegistry&) = delete;

    // The back ends this build was made with, in the order they are tried;
    // their drivers remember granted sizes in this registry.
    std::vector<CaptureBackEnd> platformBackEnds();

    // The table in use: the platform's until setBackEnds() replaced it.
    const std::vector<CaptureBackEnd>& backEnds() const { return m_backEnds; }

    // Puts a table in place of the one in use; platformBackEnds() puts the
    // platform's back.
    void setBackEnds(std::vector<CaptureBackEnd> table);

    // A connected driver for the index: the first back end whose driver for
    // it connects. nullptr when none does, or the index is outside 0 … 9.
    std::unique_ptr<CaptureDriver> connectDriver(int index) const;

    // The size each camera was last granted, by the back end's key for the
    // camera: a driver asks for it again when it connects.
    GrantedSizes& grantedSizes() { return m_grantedSizes; }

    // The video file the row of files plays at index 0; empty: none.
    const QString& videoFile() const { return m_videoFile; }
    void setVideoFile(QString path) { m_videoFile = std::move(path); }
    // How that file is played: tests give a clock of their own.
    void setPlaybackOptions(VideoPlayer::Options options) {
        m_playbackOptions = std::move(options);
    }

private:
    QString m_videoFile;
    VideoPlayer::Options m_playbackOptions;
    GrantedSizes m_grantedSizes;
    std::vector<CaptureBackEnd> m_backEnds;
};
