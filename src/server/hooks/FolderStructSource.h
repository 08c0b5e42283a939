// Where every update server constructor gets the folder-structure reader of the central cache.
//
// The reader is made by the cache-reading layer (CQDPatchesUpdateDBServer::GetFolderStructFromCache
// in src/cachereader), which sits above the server and cannot be called from it. That layer hands
// its maker to the server when the process loads it (src/cachereader/FolderStructOnLoad.cpp, part
// of the shared library; tests that link the static libraries link that object too). A process
// without a maker builds servers without a reader, as when the reader cannot be made: the members
// that need one fall back or fail.
#pragma once

class CQDPatchesUpdateDBServer;
class _SPVersion;
namespace QDInstallCommonUtils {
class IFolderStruct;
}

namespace upd::server {

// Makes the reader for `server`, of the whole cache (`spVersion` null) or of one service pack,
// with the results of GetFolderStructFromCache.
using FolderStructSource = bool (*)(CQDPatchesUpdateDBServer& server,
                                    QDInstallCommonUtils::IFolderStruct*& reader,
                                    _SPVersion* spVersion);

// Sets the maker (null: none). Safe from any thread; servers made after the call use it.
void SetFolderStructSource(FolderStructSource source);
// The maker set last, or null.
FolderStructSource GetFolderStructSource();

}  // namespace upd::server
