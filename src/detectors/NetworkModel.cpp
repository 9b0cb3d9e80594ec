/*
 * Lends networks to threads and takes them back, so that no two leases share one. lease() reuses
 * an idle network, or opens the library on first need and makes another; the lease's destructor
 * returns it to m_idle under the same mutex.
 */
#include "detectors/NetworkModel.h"

namespace detectors {

NetworkModel::NetworkModel(std::filesystem::path library, std::filesystem::path model)
    : m_libraryFile(std::move(library)), m_modelFile(std::move(model)) {}

NetworkModel::~NetworkModel() = default;

// Locks the owner's mutex, so the NetworkModel must outlive its leases.
NetworkModel::Lease::~Lease() {
    if (!m_network) return; // moved from
    const std::lock_guard lock(m_owner->m_mutex);
    m_owner->m_idle.push_back(std::move(m_network));
}

NetworkModel::Lease NetworkModel::lease() const {
    std::filesystem::path model;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<FaceNetwork> network = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(network));
        }
        if (!m_library) m_library.emplace(m_libraryFile ? *m_libraryFile : networkLibraryPath());
        model = m_modelFile ? *m_modelFile : shippedModelPath();
    }
    // Reading and trying the model takes some milliseconds: other threads
    // take idle networks meanwhile. The library, once set, is never changed.
    auto network = std::make_unique<FaceNetwork>(*m_library, model);
    {
        // Counted only once the network stands: a constructor that throws leaves m_made as it was.
        const std::lock_guard lock(m_mutex);
        ++m_made;
    }
    return Lease(*this, std::move(network));
}

std::size_t NetworkModel::networksMade() const {
    const std::lock_guard lock(m_mutex);
    return m_made;
}

} // namespace detectors
