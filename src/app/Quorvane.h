#pragma once
#include <functional>

// The program: reads its command line, builds the application object and the
// main window, runs the message loop until the window closes, and returns 0.
// --help and --version print and return 0 without a window; a wrong command
// line says so on stderr and returns 2. Without a display it says so on
// stderr and returns 1. `started` runs once the window is shown, just before
// the FILE of the command line opens (tests put their doubles in place
// there and drive the window from there).
int runQuorvane(int argc, char** argv, const std::function<void()>& started = {});
