// How far a cache-to-database synchronisation has come, for a caller that shows progress while
// the synchronisation runs on another thread. The caller owns the object and hands it to the
// update server (CQDPatchesUpdateDBServer::SetCacheSyncProgress) before the synchronisation
// starts; it must stay alive until the synchronisation returns. The synchronisation only adds to
// the counters; any thread may read them at any time.
//
// The stored counters count what is committed, never what a transaction under way holds: they
// go up after the commit, both under the commit gate. A caller that takes the gate (and keeps
// it, say until its process ends) reads counters that say all that was committed, and no commit
// follows its reading.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct CacheSyncProgress {
    // Update INI records (one per update file of the cache) prepared for storing, committed or
    // not: how far the run has come.
    std::atomic<uint64_t> filesRead{0};
    // Update INI records (one per update file of the cache) committed.
    std::atomic<uint64_t> files{0};
    // Releases and operating systems whose records were committed, and how many the listing
    // holds.
    std::atomic<uint64_t> releasesDone{0};
    std::atomic<uint64_t> releasesTotal{0};
    // Set once the stored picture of the cache is being replaced (its flags stored not valid
    // until the run ends).
    std::atomic<bool> rewriting{false};
    // Set once the central cache's old record of the releases and OSes it holds is removed
    // (committed), to be stored anew.
    std::atomic<bool> releaseListRemoved{false};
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

    // Update INI records the run took out of the database and did not store again, by release
    // (a service pack's records deleted before its release and OS are stored anew, of which the
    // cache no longer gave as many, or none when the current download model does not read the
    // release). Counted once committed.
    void AddDropped(int releaseId, uint64_t records) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_dropped[releaseId] += records;
    }
    std::map<int, uint64_t> Dropped() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_dropped;
    }

    // Held around each commit of records and the counting of what it committed.
    std::mutex& CommitGate() { return m_commitGate; }

  private:
    std::mutex m_commitGate;
    mutable std::mutex m_lock;
    std::vector<std::string> m_incompleteSides;
    std::map<int, uint64_t> m_dropped;
};
