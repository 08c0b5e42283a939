// How far a cache-to-database synchronisation has come, for a caller that shows progress while
// the synchronisation runs on another thread. The caller owns the object and hands it to the
// update server (CQDPatchesUpdateDBServer::SetCacheSyncProgress) before the synchronisation
// starts; it must stay alive until the synchronisation returns. The synchronisation only adds to
// the counters; any thread may read them at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct CacheSyncProgress {
    // Update INI records (one per update file of the cache) stored.
    std::atomic<uint64_t> files{0};
    // Releases and operating systems whose records were stored, and how many the listing holds.
    std::atomic<uint64_t> releasesDone{0};
    std::atomic<uint64_t> releasesTotal{0};
    // Set when the synchronisation has returned.
    std::atomic<bool> finished{false};

    // The sides left out because their last download did not complete ("SP10_4305_R2 WinX64").
    void AddIncompleteSide(const std::string& side) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_incompleteSides.push_back(side);
    }
    std::vector<std::string> IncompleteSides() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_incompleteSides;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_incompleteSides;
};
