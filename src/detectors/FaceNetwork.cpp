// The network as the program holds it: where its files are, the network
// library opened on first use, a network made through it. Nothing here links
// OpenCV.
#include "detectors/FaceNetwork.h"

#include "files/PluginFiles.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

namespace detectors {

namespace {

// The running code's own file: the program, or the Python module holding
// this code, so that each finds the library of its own tree.
} // namespace

std::filesystem::path shippedModelPath() {
    const std::filesystem::path relative =
        std::filesystem::path("quorvane") / "models" / std::string(kShippedModel);
    std::vector<std::filesystem::path> places;
    std::error_code error;
    // The running program's own place: an installed tree moved as a whole
    // (a package unpacked elsewhere) still finds its data beside it.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        places.push_back(program.parent_path().parent_path() / QUORVANE_DATA_DIR_NAME / relative);
    const std::filesystem::path installed =
        std::filesystem::path(QUORVANE_INSTALLED_DATA_DIR) / relative;
    places.push_back(installed);
    places.push_back(std::filesystem::path(QUORVANE_SOURCE_MODEL_DIR) / std::string(kShippedModel));
    for (const std::filesystem::path& p : places)
        if (std::filesystem::is_regular_file(p, error)) return p;
    return installed;
}

std::filesystem::path networkLibraryPath() {
    return files::pluginPath(kNetworkLibraryFile, QUORVANE_BUILD_NETWORK_LIBRARY);
}

NetworkLibrary::NetworkLibrary(const std::filesystem::path& file) : m_file(file) {
    const std::string name = file.string();
    // Never closed (see the header); local, so that its symbols and OpenCV's
    // stay its own.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw ENetworkLibraryError(
            formatMessage(messages::kLibraryMissing, {name, why ? why : "it cannot be loaded"}));
    }
    using Entry = const NetworkLibraryEntry* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, kNetworkLibraryEntryName));
    if (!entry)
        throw ENetworkLibraryError(
            formatMessage(messages::kLibraryWrong,
                          {name, "it has no entry " + std::string(kNetworkLibraryEntryName)}));
    const NetworkLibraryEntry* e = entry();
    if (!e || e->version != kNetworkLibraryVersion || e->faceSize != sizeof(NetworkFace) ||
        e->bitmapSize != sizeof(TBitmap) || !e->open)
        throw ENetworkLibraryError(
            formatMessage(messages::kLibraryWrong, {name, "its interface is another"}));
    m_entry = e;
}

FaceNetwork::FaceNetwork(const std::filesystem::path& modelFile, int inputSide)
    : FaceNetwork(NetworkLibrary(), modelFile, inputSide) {}

FaceNetwork::FaceNetwork(const NetworkLibrary& library, const std::filesystem::path& modelFile,
                         int inputSide)
    : m_modelFile(modelFile), m_inputSide(std::max(inputSide, kCoarsestStride)),
      m_engine(library.open(modelFile, m_inputSide)) {}

FaceNetwork::~FaceNetwork() = default;
FaceNetwork::FaceNetwork(FaceNetwork&&) noexcept = default;
FaceNetwork& FaceNetwork::operator=(FaceNetwork&&) noexcept = default;

std::vector<NetworkFace> FaceNetwork::faces(const TBitmap& picture, const FaceQuery& query,
                                            FaceConfidenceMap* map) {
    if (map) *map = {};
    if (picture.empty()) return {};
    return m_engine->faces(picture, query, map);
}

} // namespace detectors
