// Loads a list of INI files ahead of their reader on a few worker threads. Opening and reading a
// small file costs three system calls, most of the time a reader of thousands of them spends;
// the workers overlap those calls while the reader takes the files one by one, in the list's
// order, and parses and logs as it always did. Loading only reads: a file loaded twice (a
// worker's load that the reader overtook) costs only the time. The workers stay at most a window of
// files ahead of the reader, so a long list never sits in memory at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/shared/installcommon/UpdateIniFile.h"

class IniFilePrefetch {
  public:
    // `paths`: the (Unix) paths to load, in the order they will be taken; an empty path is not
    // loaded (its entry is taken as a file that was not opened). `base` must outlive the object.
    IniFilePrefetch(std::vector<std::string> paths, const IniFolder* base);
    // Stops the workers; files loaded and not taken are dropped.
    ~IniFilePrefetch();
    IniFilePrefetch(const IniFilePrefetch&) = delete;
    IniFilePrefetch& operator=(const IniFilePrefetch&) = delete;

    // The file of entry `index`: as a worker loaded it, or loaded now when no worker has finished
    // it (the reader never waits for a worker). Entries are taken in order, each once.
    LoadedIniFile Take(size_t index);

  private:
    enum class State { kWaiting, kLoading, kLoaded };
    void Work();
    LoadedIniFile Load(size_t index) const;

    std::vector<std::string> m_paths;
    const IniFolder* m_base;
    std::vector<LoadedIniFile> m_loaded;
    std::vector<State> m_state;
    size_t m_next = 0;   // the first entry no one has begun to load
    size_t m_taken = 0;  // the entries the reader has taken
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_tookOne;
    std::vector<std::thread> m_workers;
};
