// libemucam.so, preloaded into a program: the emulated camera of the scenario
// file that QUORVANE_EMUCAM_SCENARIO names, in place from the start.
#include "EmulatedCamera.h"

namespace {

[[gnu::constructor]] void installScenario() {
    emucam::installFromEnvironment();
}

} // namespace
