#pragma once
// OpenCV for the benchmarks' peers, where it is installed (QUORVANE_HAVE_OPENCV).

#ifdef QUORVANE_HAVE_OPENCV
// OpenCV 4's headers mix enumeration types in arithmetic, which C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>
#pragma GCC diagnostic pop
#endif
