// The central cache's layout conversion is done by the cache layout code, which sits above the
// update server. The server's ConvertCache reaches it through this hook, which the shared library
// installs when it is loaded (src/ConvertOnLoad.cpp) and tests install themselves. Without a hook
// ConvertCache logs that the conversion is not available and fails.
#pragma once

#include <set>

class CQDPatchesUpdateDBServer;

namespace upd::server {

// Runs the conversion for the server with ConvertCache's four flags and OS-id set (may be null).
using CacheConversionHook = bool (*)(CQDPatchesUpdateDBServer& server, bool a, bool b, bool c,
                                     bool d, std::set<int>* osIds);

// Installs the hook (null removes it). Set before the first request, as the library loads.
void SetCacheConversionHook(CacheConversionHook hook);
CacheConversionHook GetCacheConversionHook();

}  // namespace upd::server
