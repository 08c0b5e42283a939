// The reduced package list entry points (see ReducedPackages.h).
#include "src/packages/reduced/ReducedPackages.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "platform/base/InstanceHome.h"
#include "src/packages/QDPackageCache.h"
#include "src/packages/reduced/ReducedPackBuilder.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/records/JobEventIds.h"

namespace {

// Computes the media files, folders and total size that a client's packages need by taking a
// QDPackageCache through a fixed sequence: read the package details, extend the ids by their
// dependencies, create the package info file, then compute the file list under the same set name.
// Two wrappers build the cache object for a media location and pass it to computeReducedPackages,
// which also accepts a caller's own object. While a private temporary folder is in use, scope
// objects see to its removal and to the cache's path on each return. Reduced updates take a
// separate route through ReducedPackBuilder.
constexpr int kInstallMode = 3;

// Log text only: {1002, 1003} gives "1002,1003," with the trailing comma, and an empty list gives
// an empty string.
std::string IdText(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        text += std::to_string(id) + ",";
    }
    return text;
}

// A folder made exclusively for one computation (mode 0700, a name no other call gets) below
// `parent`, removed with everything in it when the computation ends.
class PrivateListFolder {
  public:
    // Failure is not thrown but shows as an empty Path(), which the caller has to test before
    // using the folder.
    explicit PrivateListFolder(std::string parent) {
        StripTrailingBackslash(parent);
        if (parent.empty() || !recursiveCreateDir(parent.c_str())) {
            return;
        }
        std::string pattern = parent + "/ReducedPkgs-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so `pattern` holds the real folder
        // name afterwards. On failure m_path stays empty and the destructor has nothing to delete.
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~PrivateListFolder() {
        if (!m_path.empty()) {
            DeleteDir(m_path);
        }
    }
    // A copy would be a second owner of the same folder and would delete it while the first still
    // uses it.
    PrivateListFolder(const PrivateListFolder&) = delete;
    PrivateListFolder& operator=(const PrivateListFolder&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// The folder below which a computation makes its private list folder: the temporary folder the
// caller gives, else the home's "Temp" folder, else the object's own temporary folder, else
// "/tmp". The private folder's exclusive creation keeps a shared parent safe.
std::string ListFolderParent(const std::string& given, const std::string& own) {
    if (!given.empty()) {
        return given;
    }
    const std::filesystem::path home = platform::base::InstanceHome();
    if (!home.empty()) {
        return (home / "Temp").string();
    }
    return own.empty() ? std::string("/tmp") : own;
}

// Sets the object's temporary folder to `path` when it goes.
class TempPathRestore {
  public:
    // Holds a reference, so the cache object must outlive this one; the path is a copy of its own
    // and is not affected by later changes to the cache.
    TempPathRestore(QDPackageCache& cache, std::string path)
        : m_cache(cache), m_path(std::move(path)) {}
    ~TempPathRestore() { m_cache.SetTempPath(m_path); }
    TempPathRestore(const TempPathRestore&) = delete;
    TempPathRestore& operator=(const TempPathRestore&) = delete;

  private:
    QDPackageCache& m_cache;
    std::string m_path;
};

}  // namespace

void EnsureOSTypesInfo() {
    // The name of id 1 serves as the probe: if it is missing or empty, the tables count as
    // unfilled. Once it is there, further calls do no work.
    const char* name = GetOSNameFromId(1);
    if (name == nullptr || *name == '\0') {
        SetOSTypesInfo();
    }
}

bool computeReducedPackages(QDPackageCache* cache, std::vector<uint32_t>& pkgIds,
                            std::list<std::string>& files, std::list<std::string>& folders,
                            uint64_t& totalSize, bool& reboot, int bsId, std::string tempFolder,
                            std::string setName, std::string& errorText, int updatePack) {
    static const char* const kTag = "computeReducedPackages";
    if (cache == nullptr) {
        return false;
    }
    EvDebug& log = cache->m_log;
    const long job = static_cast<long>(cache->m_jobId);
    if (setName.empty()) {
        setName = "InstallPkgs";
    }
    // The caller's object ends the call with the temporary folder it is given (or its own): the
    // private folder set below is gone by then.
    const TempPathRestore restore(*cache, tempFolder.empty() ? cache->GetTempPath() : tempFolder);
    // Declared at function level so that the folder lasts until the file list is computed; inside
    // the block below it would be deleted at the closing brace. It stays unset when the cache does
    // not use a temporary folder.
    std::optional<PrivateListFolder> privateFolder;
    if (cache->m_useTempFolder) {
        const std::string parent = ListFolderParent(tempFolder, cache->GetTempPath());
        privateFolder.emplace(parent);
        if (privateFolder->Path().empty()) {
            log.DebugLvl(kTag, 0, job, "Failed to create a private folder for the list below [%s]",
                         parent.c_str());
            // Appended rather than assigned, so messages already collected in the cache object
            // also reach errorText.
            cache->m_errMsg += "Temp Directory is not set";
            errorText = cache->getErrMsg();
            return false;
        }
        cache->SetTempPath(privateFolder->Path());
    }
    SetReleasesSupportedOnClient();  // fills the table only while it is empty

    // From here on failures are noted in `ok` instead of returning, so that they reach the one
    // place at the end that fills errorText.
    bool ok = true;
    const bool unixBs = isUnixBsId(bsId);
    if (unixBs) {
        std::list<std::string> names;
        cache->getOSNamesUnderBSIDLst({bsId}, names, false);
        // The first OS name stands for the whole binary set, and its id selects which package
        // details are read. With no names the id stays 0 and the read is not attempted.
        const std::string name = names.empty() ? std::string() : names.front();
        const int osId = names.empty() ? 0 : GetOSIdFromName(name);
        if (names.empty() || !cache->ReadUnixPackageDetails(osId)) {
            log.DebugLvl(kTag, 0, job,
                         "Failed to read Unix package file details using OSType [%d], name [%s].",
                         osId, name.c_str());
            ok = false;
        }
    } else if (!cache->ReadWinPackageDetails()) {
        log.DebugLvl(kTag, 0, job, "Failed to read Windows package file details.");
        ok = false;
    }
    if (ok) {
        if (pkgIds.empty()) {
            log.DebugLvl(kTag, 1, job, "SIM package Id list is emtpy.");
        }
        std::vector<uint32_t> collection;
        const std::vector<uint32_t> given = pkgIds;
        for (uint32_t id : given) {
            // Both are fresh for each id, so the log lines speak of that package alone; `reboot`
            // gathers the result over the loop.
            std::list<uint32_t> deps;
            bool needsReboot = false;
            cache->GetDependentPackagesRecurs(id, deps, needsReboot, bsId);
            if (needsReboot) {
                log.DebugLvl(kTag, 1, job, "Reboot required for pkgId [%d]", static_cast<int>(id));
                reboot = true;
            }
            if (!deps.empty()) {
                std::string text;
                for (uint32_t d : deps) {
                    text += std::to_string(d) + ",";
                }
                log.DebugLvl(kTag, 2, job, "PkgId [%d] requires pkgIds [ %s ]",
                             static_cast<int>(id), text.c_str());
                collection.insert(collection.end(), deps.begin(), deps.end());
            }
        }
        if (collection.empty()) {
            log.DebugLvl(kTag, 2, job, "Dependency package list is emtpy.");
        }
        // std::unique removes only neighbouring duplicates, hence the sort. With ids 5 and 7 and
        // dependencies 9, 7, 9, 8 the collection becomes 7, 8, 9 and pkgIds ends as 5, 7, 8, 9:
        // given ids keep their places and new ones follow in ascending order.
        std::sort(collection.begin(), collection.end());
        collection.erase(std::unique(collection.begin(), collection.end()), collection.end());
        for (uint32_t id : collection) {
            if (std::find(pkgIds.begin(), pkgIds.end(), id) == pkgIds.end()) {
                pkgIds.push_back(id);
            }
        }
        // The flag is true for a Windows set and false for a Unix one, and has to agree with the
        // flag under which setDvdLocation stored the path.
        const std::string media = cache->getDvdLocation(!unixBs);
        log.DebugLvl(kTag, 1, job,
                     "Computing Reduced packages For BinarySet %d and Final List of PkgIds [%s]",
                     bsId, IdText(pkgIds).c_str());
        log.DebugLvl(kTag, 1, job, "DVD Location [%s] ", media.c_str());
        // Has to come after the ids are extended and before ComputeFileList, which receives no
        // ids, only the set name used here.
        if (!cache->CreatePkgInfoFile(pkgIds, setName, bsId, kInstallMode, updatePack)) {
            log.DebugLvl(kTag, 0, job, "Failed to create package info file.");
            ok = false;
        } else {
            // A failure here still lets the lists be logged, showing whatever they hold at that
            // point.
            if (!cache->ComputeFileList(setName, media, files, folders, totalSize, kInstallMode)) {
                log.DebugLvl(kTag, 0, job, "Compute file list returns error.");
                ok = false;
            }
            log.DebugLvl(kTag, 2, job, "List of Files: ");
            for (const std::string& f : files) {
                log.DebugLvl(kTag, 2, job, "\t%s", f.c_str());
            }
            log.DebugLvl(kTag, 2, job, "List of Folders: ");
            for (const std::string& f : folders) {
                log.DebugLvl(kTag, 2, job, "\t%s", f.c_str());
            }
        }
    }
    if (ok) {
        log.DebugLvl(kTag, 1, job, "Successfully computed the reduced packages list");
    } else {
        errorText = cache->getErrMsg();
    }
    return ok;
}

bool ComputeReducedPackagesUNIX(std::string cachePath, std::string mediaLocation,
                                std::vector<uint32_t>& pkgIds, std::list<std::string>& files,
                                std::list<std::string>& folders, uint64_t& totalSize, bool& reboot,
                                std::string osName, std::string tempFolder, std::string setName,
                                std::string& errorText, int& eventId, int updatePack) {
    QDPackageCache cache(cachePath, false, 0, true);
    cache.setDvdLocation(mediaLocation, false);
    const int bsId = static_cast<int>(cache.getBSIdFromUnixOSName(osName));
    // An OS name without a binary set ends the call before eventId or errorText is touched, so the
    // caller gets only the false result.
    if (bsId <= 0) {
        return false;
    }
    std::list<std::string> names;
    cache.getOSNamesUnderBSIDLst({bsId}, names, false);
    if (names.empty()) {
        // No platform of the binary set: there is no platform folder to look for.
        eventId = upd::events::kEventPlatformFolderMissing;
        return false;
    }
    // The folder is named after the first OS of the binary set, not after the osName passed in:
    // media "/m" with first name "Linux" gives "/m/Linux".
    const std::string platform = mediaLocation + "/" + names.front();
    if (IsFileEmpty(platform.c_str())) {
        eventId = upd::events::kEventPlatformFolderMissing;
        return false;
    }
    return computeReducedPackages(&cache, pkgIds, files, folders, totalSize, reboot, bsId,
                                  tempFolder, setName, errorText, updatePack);
}

bool ComputeReducedPackages(std::string cachePath, std::string mediaLocation,
                            std::vector<uint32_t>& pkgIds, std::list<std::string>& files,
                            std::list<std::string>& folders, uint64_t& totalSize, bool& reboot,
                            int bsId, std::string tempFolder, std::string setName,
                            std::string& errorText, int updatePack) {
    QDPackageCache cache(cachePath, false, 0, true);
    // The flag is derived from bsId in the same way as computeReducedPackages derives it when
    // reading the location back; a mismatch would ask for a location that was not set here.
    cache.setDvdLocation(mediaLocation, !isUnixBsId(bsId));
    return computeReducedPackages(&cache, pkgIds, files, folders, totalSize, reboot, bsId,
                                  tempFolder, setName, errorText, updatePack);
}

bool ComputeReducedUpdate(bool, std::string mediaLocation, int osId, std::vector<uint32_t> pkgIds,
                          std::string& mediaRoot, std::list<std::string>& files,
                          std::list<std::string>&, uint64_t& totalSize, std::string& errorText,
                          int bsId) {
    ReducedPackBuilder builder;
    // The OS tables have to be filled before the builder runs, because it looks up OS names by id.
    EnsureOSTypesInfo();
    return builder.ComputeReducedUpdates(mediaLocation, osId, std::move(pkgIds), mediaRoot, files,
                                         totalSize, errorText, bsId);
}

bool ComputeReducedUpdateUNIX(std::string, std::string, std::vector<uint32_t>, std::string,
                              std::list<std::string>&, uint64_t&, std::string&, bool) {
    return true;
}
