#pragma once
// Tests against the emulated V4L2 camera: a scenario put in place for each
// test, the real V4L2 back end behind a driver registry of the test's own.
#include "support/emucam/EmulatedCamera.h"

#include "capture/DriverRegistry.h"
#include "imaging/TBitmap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

inline const std::string kPhoto = QUORVANE_TEST_DATA "/photos/grace_hopper-320x240.bmp";

class EmulatedCameraTest : public testing::Test {
protected:
    void TearDown() override { emucam::uninstall(); }

    // Puts the scenario in place; its picture lines may name kPhoto as PHOTO.
    void use(std::string text) {
        for (std::size_t at; (at = text.find("PHOTO")) != std::string::npos;)
            text.replace(at, 5, kPhoto);
        std::string error;
        ASSERT_TRUE(emucam::parseScenario(text, "/", scenario, error)) << error;
        emucam::install(scenario);
    }

    const emucam::Node& node(std::size_t i = 0) const { return scenario.nodes.at(i); }

    emucam::Scenario scenario;
    // The platform's back ends, and the sizes its cameras were granted.
    DriverRegistry registry;
};

// The mean difference per channel between a frame and the picture it should
// show, below the strip of the frame number.
inline double meanDifference(const TBitmap& frame, const QImage& expected) {
    if (frame.width() != expected.width() || frame.height() != expected.height()) return 1e9;
    const int top = frame.height() / emucam::kStripDivisor + 2;
    double sum = 0;
    long count = 0;
    for (int y = top; y < frame.height(); ++y) {
        const std::uint8_t* row = frame.row(y);
        const std::uint8_t* want = expected.constScanLine(y);
        for (int x = 0; x < frame.width(); ++x) {
            // The frame is blue first, the picture red first.
            sum += std::abs(row[3 * x] - want[3 * x + 2]) +
                   std::abs(row[3 * x + 1] - want[3 * x + 1]) +
                   std::abs(row[3 * x + 2] - want[3 * x]);
            count += 3;
        }
    }
    return count ? sum / double(count) : 1e9;
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}
