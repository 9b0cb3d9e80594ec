#include "files/PluginFiles.h"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <vector>

namespace files {

namespace {

// The file this code was loaded from: the program, or the shared object (the
// Python module) it is linked into; the running program when that cannot be
// told.
std::filesystem::path ownFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownFile), &info) && info.dli_fname &&
        *info.dli_fname) {
        std::error_code error;
        const std::filesystem::path p = std::filesystem::canonical(info.dli_fname, error);
        if (!error) return p;
    }
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

} // namespace

std::filesystem::path pluginPath(std::string_view fileName,
                                 const std::filesystem::path& builtFile) {
    const std::filesystem::path relative =
        std::filesystem::path("quorvane") / "plugins" / std::string(fileName);
    std::vector<std::filesystem::path> places;
    std::error_code error;
    auto besideProgram = [&](const std::filesystem::path& own) {
        if (!own.empty())
            places.push_back(own.parent_path().parent_path() / QUORVANE_LIB_DIR_NAME / relative);
    };
    besideProgram(ownFile());
    places.push_back(builtFile);
    besideProgram(std::filesystem::read_symlink("/proc/self/exe", error));
    const std::filesystem::path installed =
        std::filesystem::path(QUORVANE_INSTALLED_LIB_DIR) / relative;
    places.push_back(installed);
    for (const std::filesystem::path& p : places)
        if (std::filesystem::is_regular_file(p, error)) return p;
    return installed;
}

} // namespace files
