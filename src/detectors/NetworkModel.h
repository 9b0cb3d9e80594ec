#pragma once
// The network a score table's `network` row runs: the library and the model
// file, loaded when a picture is first prepared with the row (never for a
// table that is only listed, so commands that run no network start without
// it), and networks for as many threads as use it at once.

#include "detectors/FaceNetwork.h"
#include "imaging/HeadScores.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace detectors {

class NetworkModel final : public imaging::HeadScoreModel {
public:
    // The program's: the library and model found where the program keeps
    // them (networkLibraryPath(), shippedModelPath()), looked up on first use.
    NetworkModel() = default;
    // These files.
    NetworkModel(std::filesystem::path library, std::filesystem::path model);
    ~NetworkModel() override;
    NetworkModel(const NetworkModel&) = delete;
    NetworkModel& operator=(const NetworkModel&) = delete;

    // A network for one thread until the lease ends, then kept for the next:
    // a network's run changes its buffers (OpenCV's networks are not made
    // to run on several threads at once), so each concurrent caller has its
    // own, made from the same file. EFaceModelError (ENetworkLibraryError)
    // naming the file when the model (the library) cannot be used; the next
    // lease tries again.
    class Lease {
    public:
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        FaceNetwork& network() { return *m_network; }

    private:
        friend class NetworkModel;
        Lease(const NetworkModel& owner, std::unique_ptr<FaceNetwork> network)
            : m_owner(&owner), m_network(std::move(network)) {}
        const NetworkModel* m_owner;
        std::unique_ptr<FaceNetwork> m_network;
    };
    Lease lease() const;

    // The networks made so far (the most threads that used it at once).
    std::size_t networksMade() const;

private:
    std::optional<std::filesystem::path> m_libraryFile; // none: networkLibraryPath()
    std::optional<std::filesystem::path> m_modelFile;   // none: shippedModelPath()
    mutable std::mutex m_mutex;
    mutable std::optional<NetworkLibrary> m_library;
    mutable std::vector<std::unique_ptr<FaceNetwork>> m_idle;
    mutable std::size_t m_made = 0;
};

} // namespace detectors
