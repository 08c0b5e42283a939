// A guarded pair: the address of a mutex and the address of the data it guards. Check and fetch
// work on several worker threads shares such data; whoever is handed a pair takes its mutex
// before it touches its data. Both addresses stay the giver's.
#pragma once

#include <mutex>

namespace nPatchDownload {

template <typename T>
struct tGuardedPair {
    std::mutex* mutex = nullptr;
    T* data = nullptr;
};

}  // namespace nPatchDownload
