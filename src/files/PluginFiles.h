#pragma once
// Where a plugin library of the programs lies: PREFIX/lib/quorvane/plugins/NAME
// once installed, or the file the build tree made. The video and the network
// libraries are found the same way (capture/VideoLibrary.h,
// detectors/FaceNetwork.h).

#include <filesystem>
#include <string_view>

namespace files {

// The first of these that exists: beside the code that asks (the program or
// the Python module that links it: an installed tree moved as a whole still
// finds its own), the build tree's `builtFile` (a program run where it was
// built takes the library built with it, not an older installed one), beside
// the running program (the Python module of a package, under the
// interpreter's prefix), and under the prefix the build installs to. When none
// exists, the installed place, so a message names where the file belongs.
std::filesystem::path pluginPath(std::string_view fileName, const std::filesystem::path& builtFile);

} // namespace files
