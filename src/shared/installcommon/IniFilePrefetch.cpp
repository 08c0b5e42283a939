#include "src/shared/installcommon/IniFilePrefetch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// How many files the workers load ahead of the reader at most.
constexpr size_t kWindow = 64;
// Workers: a few are enough to overlap the system calls of small files; the reader's parsing
// is the other half of the time.
constexpr unsigned kMostWorkers = 3;

}  // namespace

IniFilePrefetch::IniFilePrefetch(std::vector<std::string> paths, const IniFolder* base)
    : m_paths(std::move(paths)),
      m_base(base),
      m_loaded(m_paths.size()),
      m_state(m_paths.size(), State::kWaiting) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers =
        std::min<size_t>({kMostWorkers, cores - (cores > 1 ? 1 : 0), m_paths.size() / 2});
    for (size_t i = 0; i < workers; ++i) {
        try {
            m_workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // without (more) workers the reader loads what is left itself
        }
    }
}

IniFilePrefetch::~IniFilePrefetch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_tookOne.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

LoadedIniFile IniFilePrefetch::Load(size_t index) const {
    if (m_paths[index].empty())
        return LoadedIniFile();
    return LoadIniFile(m_paths[index], m_base);
}

void IniFilePrefetch::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_tookOne.wait(lock, [this] {
            return m_stop || m_next >= m_paths.size() || m_next < m_taken + kWindow;
        });
        if (m_stop || m_next >= m_paths.size())
            return;
        const size_t index = m_next++;
        m_state[index] = State::kLoading;
        lock.unlock();
        LoadedIniFile loaded = Load(index);
        lock.lock();
        m_loaded[index] = std::move(loaded);
        m_state[index] = State::kLoaded;
    }
}

LoadedIniFile IniFilePrefetch::Take(size_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_taken = index + 1;
    m_tookOne.notify_all();
    if (index < m_next && m_state[index] == State::kLoaded)
        return std::move(m_loaded[index]);
    // Not loaded yet: the reader loads it itself rather than wait for a worker, which on a busy
    // machine may not run for a while. A worker that began it loads it in vain.
    m_next = std::max(m_next, index + 1);
    lock.unlock();
    return Load(index);
}
