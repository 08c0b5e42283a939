// Hands the cache-reading layer's maker of the folder-structure reader to the update server when
// the process loads this object (src/server/hooks/FolderStructSource.h): every server constructor
// then asks GetFolderStructFromCache for the reader of the whole cache.
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/hooks/FolderStructSource.h"

namespace {

bool FolderStructFromCache(CQDPatchesUpdateDBServer& server,
                           QDInstallCommonUtils::IFolderStruct*& reader, _SPVersion* spVersion) {
    return server.GetFolderStructFromCache(reader, spVersion);
}

struct FolderStructOnLoad {
    FolderStructOnLoad() { upd::server::SetFolderStructSource(&FolderStructFromCache); }
};

const FolderStructOnLoad kFolderStructOnLoad;

}  // namespace
