// The list of message families of the catalog. A new family header is added here once; classes
// added to an existing family need no change here.
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/classes/AppClientQueries.h"
#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesApplianceConfig.h"
#include "platform/msg/classes/UpdatePatchesCacheHierarchy.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesDownloadLists.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesInstallLaunch.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "platform/msg/classes/UpdatePatchesPackages.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/msg/classes/UpdatePatchesXmlCacheClear.h"

namespace platform::msg {

// Gives the catalog its classes in a fixed order, and the order of the rows matters. Tags and
// hashes left as 0 are derived by walking the classes in catalog order, and a derived value must
// differ from those already in use, so moving a family can change which class keeps a contested
// value. Adding a new family at the end leaves the walk over the earlier ones as it was.
std::span<const std::span<const ClassDef* const>> AllMessageFamilies() {
    // The array is static because the function returns a span over it, and a local array would be
    // gone by the time the caller reads it. Each row is itself a span that refers to an array in a
    // family header and copies no ClassDef.
    static constexpr std::span<const ClassDef* const> kFamilies[] = {
        UpdatePatches::tables::kFilesFamily,
        UpdatePatches::tables::kInstallMapsFamily,
        UpdatePatches::tables::kVersionsFamily,
        UpdatePatches::tables::kCacheUpdateFamily,
        UpdatePatches::tables::kCacheOpFamily,
        UpdatePatches::tables::kAkamaiFamily,
        UpdatePatches::tables::kApplianceFamily,
        UpdatePatches::tables::kApplianceConfigFamily,
        UpdatePatches::tables::kCacheHierarchyFamily,
        UpdatePatches::tables::kPackagesFamily,
        EVGui::tables::kContentConfigFamily,
        TMMsg::tables::kJobOptionFamily,
        App::tables::kClientQueriesFamily,
        CNSession::tables::kSessionFamily,
        UpdatePatches::tables::kRemoteRepliesFamily,
        UpdatePatches::tables::kServerQuestionsFamily,
        UpdatePatches::tables::kJobRequestsFamily,
        UpdatePatches::tables::kXmlCacheClearFamily,
        UpdatePatches::tables::kDownloadListsFamily,
        UpdatePatches::tables::kUninstallFamily,
        QDInstallManager::tables::kSetUpFamily,
        UpdatePatches::tables::kInstallLaunchFamily,
    };
    // The span takes its length from the array, so a new row needs no count changed here.
    return kFamilies;
}

// These pairs are for the catalog constructor's knownNames argument. They let a table that leaves
// the hash of such a name at 0 get the documented value, in line with the rule that equal names
// have equal hashes.
std::span<const NamedHash> KnownFieldNameHashes() {
    // Hashes of field names shared by request and reply classes of the update server.
    static constexpr NamedHash kKnown[] = {
        {"clientId", 0x253646},  {"clientName", 0xB304F6}, {"errorCode", 0x9CB015},
        {"errorText", 0x36C059}, {"status", 0x86E8DC},
    };
    return kKnown;
}

}  // namespace platform::msg
