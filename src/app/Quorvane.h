#pragma once
#include <functional>

// The program: builds the application object and the main window, runs the
// message loop until the window closes, and returns 0 on every path. Without
// a display it says so on stderr and returns 1. `started` runs once the
// window is shown (tests drive the window from there).
int runQuorvane(int argc, char** argv, const std::function<void()>& started = {});
