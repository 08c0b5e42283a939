// Records of the download engine that the shared helpers fill and read: the context of a walk over
// service-pack folders and the update records read from update INI files (the side of a cache or
// download is in tRetrievalSide.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/version/FullVersion.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload {

// The context of CPatchInstallCommon::servicePackNameMatch: the version compared against, the
// highest service-pack folder found below it, the highest found otherwise, and every service-pack
// folder found, in walk order.
struct tRetrievalVersion {
    FullVersion current;
    FullVersion previous;
    FullVersion latest;
    std::vector<FullVersion> versions;
};

// What an update's INI file gives.
enum eSupportedUpdateType : uint32_t {
    eSupportedUpdate = 1,
    eSupportedUpdatePack = 2,
    eSupportedCumulativePack = 3,
};

// One update, update pack or cumulative pack as the download engine holds it; ordered by its file
// text. Copies and moves take the fields of this base part only.
class tSupportedUpdatesInCopyBase {
  public:
    tSupportedUpdatesInCopyBase() = default;
    tSupportedUpdatesInCopyBase(const tSupportedUpdatesInCopyBase&) = default;
    tSupportedUpdatesInCopyBase(tSupportedUpdatesInCopyBase&&) = default;
    tSupportedUpdatesInCopyBase& operator=(const tSupportedUpdatesInCopyBase&) = default;
    tSupportedUpdatesInCopyBase& operator=(tSupportedUpdatesInCopyBase&&) = default;
    // Virtual so that a derived record is destroyed whole through a base pointer.
    virtual ~tSupportedUpdatesInCopyBase() = default;

    virtual bool operator<(const tSupportedUpdatesInCopyBase& other) const {
        return m_file < other.m_file;
    }

    uint32_t m_updateType = 0;  // eSupportedUpdateType, 0 when not read
    FullVersion m_version;
    uint32_t m_osId = 0;
    uint32_t m_transactionId = 0;
    std::string m_file;
    std::string m_name;
    std::string m_secondText;  // carried for the download engine
    int64_t m_maxMediaTransactionId = 0;
    FullVersion m_secondVersion;  // carried for the download engine
    bool m_isHotfix = false;
};

// An update with the full names of the hotfixes it requires.
class tSupportedUpdatesInCopy : public tSupportedUpdatesInCopyBase {
  public:
    std::set<std::string> m_requiredHotfixes;
};

}  // namespace nPatchDownload
