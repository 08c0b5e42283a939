/*
 * Finds the entry by its unmangled name among symbols already in the process; dlsym checks no
 * signature, so `Entry` must match the library's definition.
 */
#include "host/ServeHandlers.h"

#include <dlfcn.h>

#include <cstdint>

class CQdNetwork;

namespace host {

platform::net::QdsSessionHandler FindUpdateServerEntry() {
    using Entry = bool (*)(CQdNetwork*, uint64_t);
    void* symbol = dlsym(RTLD_DEFAULT, "RemoteSPUpdateMessageHandler");
    if (symbol == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<Entry>(symbol);
    return [entry](CQdNetwork* session, uint64_t jobId) { return entry(session, jobId); };
}

}  // namespace host
