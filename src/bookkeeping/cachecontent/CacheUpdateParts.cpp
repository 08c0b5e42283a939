/*
 * Turns what is known about one side of a cache into the messages of a cache update request.
 * AddPatchesToPatchList walks the side's folders and collects update records; lists of such
 * records then go into GetMediaSet, which joins them with the package ids, the OS id and the
 * version. Both service-pack conversions pass release and build through the same two helpers, so
 * either version type yields ids by one rule. Nothing is kept between calls: results leave through
 * the return value or the caller's list.
 */
#include "src/bookkeeping/cachecontent/CacheUpdateParts.h"

#include <string>

#include "platform/base/ReleaseLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/UPVersion.h"
#include "src/bookkeeping/cachecontent/PatchInformation.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/INIInfoForPatch.h"

namespace {

// The database release id of a release number; release 0 stands for the first media release.
constexpr int kReleaseIdOffset = 5;
constexpr int kDefaultBuild = 80;

// Only an exact 0 takes the special branch; without it release 0 would become id 5. Other numbers
// are shifted, so release 10 gives 15.
int ReleaseIdOf(long long releaseNumber) {
    return releaseNumber == 0 ? platform::base::kFirstSideBySideRelease
                              : static_cast<int>(releaseNumber) + kReleaseIdOffset;
}

// An exact 0 counts as no build given and becomes 80; another value, such as 100, passes through,
// narrowed to int.
int BuildOf(long long build) {
    return build == 0 ? kDefaultBuild : static_cast<int>(build);
}

// An empty input still yields a message whose list has been set, which differs from leaving the
// field out of the parent.
UpdatePatches::SetUpdateINI UpdateList(const std::list<UpdatePatches::PatchInformation>& updates) {
    UpdatePatches::SetUpdateINI list;
    list.SetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation, updates);
    return list;
}

// The lookup may return null for an id, and building a std::string from null is undefined, so null
// becomes an empty name.
std::string OSFolderName(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : "";
}

}  // namespace

bool AddPatchesToPatchList(EvDebug& log, int jobId, std::list<UpdatePatches::DirectoryType>& kinds,
                           std::list<UpdatePatches::PatchInformation>& patches,
                           QDUpdateCache& cache, QDInstallCommonUtils::IFolderStruct* reader,
                           const nPatchDownload::tRetrievalSide* side) {
    static const char* const kFunction = "AddPatchesToPatchList";
    const long job = jobId;
    // Must come before the side's OS id and version are read below.
    if (reader == nullptr || side == nullptr) {
        log.DebugLvl(kFunction, 0, job, "No folder-structure reader or side to look for patches");
        return false;
    }
    log.DebugLvl(kFunction, 2, job, "Adding patches to patch list");
    const std::string osName = OSFolderName(side->osId);
    std::list<std::string> paths;
    // Paths are looked up for all kinds before any folder is read, and keeping them in the order
    // of the kinds fixes the order of the records.
    for (const UpdatePatches::DirectoryType kind : kinds)
        paths.push_back(reader->GetFolderPath(kind, osName, side->version, false));

    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        log.DebugLvl(kFunction, 2, job, "Checking folder [%s] for patches", path.c_str());
        std::list<std::string> folders;
        // A folder that cannot be listed is passed over, whereas an unreadable update inside a
        // listed folder ends the whole call.
        if (!GetFolderList(path.c_str(), folders))
            continue;
        log.DebugLvl(kFunction, 2, job, "Adding patches from folder");
        for (const std::string& folder : folders) {
            log.DebugLvl(kFunction, 2, job, "Adding patch [%s]", folder.c_str());
            // A new record for each folder keeps values of one update from carrying over into the
            // next.
            INIInfoForPatch record;
            if (!cache.ReadUpdateINIFile(record, path + "/" + folder, true, false, "")) {
                log.DebugLvl(kFunction, 0, job, "Failed to open INI file for [%s]", folder.c_str());
                // Records appended before the failure stay in the caller's list. If the second of
                // three folders fails, the first one's record is still there and the third is
                // never tried, so the list is complete only on true.
                return false;
            }
            UpdatePatches::PatchInformation info;
            if (!GetPatchInformationFromINIInfo(record, info, "0")) {
                log.DebugLvl(kFunction, 0, job, "Failed to get patch information for [%s]",
                             folder.c_str());
                return false;
            }
            patches.push_back(info);
        }
    }
    return true;
}

UpdatePatches::MediaSet GetMediaSet(
    const std::list<UpdatePatches::PatchInformation>& listedUpdates,
    const std::list<UpdatePatches::PatchInformation>& packUpdates,
    const std::list<UpdatePatches::PatchInformation>& topLevelUpdates,
    const std::list<int>& packageIds, const FullVersion& version,
    const nPatchDownload::tSupportedCUPackInCopy* description, int osId) {
    using UpdatePatches::MediaSet;
    using UpdatePatches::UpdatePack;
    MediaSet set;
    set.SetObject(MediaSet::kSPVersion, GetSPVersionFromFullVersion(version));

    UpdatePatches::BSInfoV11 packages;
    std::list<UpdatePatches::PackageV11> packageList;
    for (const int id : packageIds) {
        UpdatePatches::PackageV11 package;
        package.SetInt(UpdatePatches::PackageV11::kPackageId, id);
        packageList.push_back(package);
    }
    packages.SetObjectList(UpdatePatches::BSInfoV11::kPackages, packageList);
    set.SetObject(MediaSet::kPackages, packages);

    UpdatePatches::MediaOSInfo os;
    os.SetInt(UpdatePatches::MediaOSInfo::kOsId, osId);
    set.SetObject(MediaSet::kOS, os);
    set.SetObject(MediaSet::kTopLevelUpdates, UpdateList(topLevelUpdates));

    UpdatePack pack;
    if (description != nullptr) {
        // Only three fields are copied, with 0 for an absent number or transaction id. Any update
        // lists inside the description are not carried over; those come from the arguments.
        const UpdatePack& known = description->m_updatePack;
        pack.SetInt(UpdatePack::kPackNumber, known.GetIntOr(UpdatePack::kPackNumber, 0));
        pack.SetInt(UpdatePack::kTransactionId, known.GetIntOr(UpdatePack::kTransactionId, 0));
        pack.SetString(UpdatePack::kName, known.GetStringOr(UpdatePack::kName));
    } else {
        pack.SetInt(UpdatePack::kPackNumber, version.Get(FullVersion::eUPNumber));
        pack.SetInt(UpdatePack::kTransactionId, version.Get(FullVersion::eUPTransactionId));
        pack.SetString(UpdatePack::kName, "");
    }
    // The pack's own updates mean something only beside the updates its description lists.
    if (!listedUpdates.empty()) {
        // The listed updates decide for both lists: with none listed and three pack updates,
        // neither field is set and the three are left out of the message.
        pack.SetObject(UpdatePack::kListedUpdates, UpdateList(listedUpdates));
        pack.SetObject(UpdatePack::kPackUpdates, UpdateList(packUpdates));
    }
    set.SetObject(MediaSet::kUpdatePack, pack);
    return set;
}

UpdatePatches::MediaSet GetMediaSet(
    const std::list<UpdatePatches::PatchInformation>& listedUpdates,
    const std::list<UpdatePatches::PatchInformation>& packUpdates,
    const std::list<UpdatePatches::PatchInformation>& topLevelUpdates,
    const std::list<int>& packageIds, const nPatchDownload::tRetrievalSide* side,
    const nPatchDownload::tSupportedCUPackInCopy* description) {
    // Returns before the side is dereferenced. The result has no fields set, unlike a media set
    // built from empty lists, which still carries version, OS and pack.
    if (side == nullptr)
        return UpdatePatches::MediaSet();
    return GetMediaSet(listedUpdates, packUpdates, topLevelUpdates, packageIds, side->version,
                       description, side->osId);
}

// Release 10 with build 0 gives release id 15 and build 80; the remaining fields are copied
// unchanged.
UpdatePatches::SPVersion GetSPVersionFromFullVersion(const FullVersion& version) {
    using UpdatePatches::SPVersion;
    SPVersion sp;
    sp.SetInt(SPVersion::kRelId, ReleaseIdOf(version.Get(FullVersion::eRelease)));
    sp.SetInt(SPVersion::kBuild, BuildOf(version.Get(FullVersion::eBuild)));
    sp.SetInt(SPVersion::kSPNumber, version.Get(FullVersion::eSPMajor));
    sp.SetInt(SPVersion::kSPMinor, version.Get(FullVersion::eSPMinor));
    sp.SetInt(SPVersion::kTransactionId, version.Get(FullVersion::eSPTransactionId));
    sp.SetInt(SPVersion::kRevisionId, version.Get(FullVersion::eRevision));
    sp.SetString(SPVersion::kFriendlyName, version.GetStr(FullVersion::eFriendlyName));
    return sp;
}

// Fills the same fields as the FullVersion conversion, so a change to one mapping belongs in the
// other too.
UpdatePatches::SPVersion GetSPVersionFromSPVersion(const _SPVersion& version) {
    using UpdatePatches::SPVersion;
    SPVersion sp;
    sp.SetInt(SPVersion::kRelId, ReleaseIdOf(version.getReleaseVersion()));
    sp.SetInt(SPVersion::kBuild, BuildOf(version.getBuildNumber()));
    sp.SetInt(SPVersion::kSPNumber, version.getMajorNum());
    sp.SetInt(SPVersion::kSPMinor, version.getMinorNum());
    sp.SetInt(SPVersion::kTransactionId, version.getTransactionId());
    sp.SetInt(SPVersion::kRevisionId, version.getRevisionId());
    sp.SetString(SPVersion::kFriendlyName, version.getName());
    return sp;
}

FullVersion GetFullVersionFromTRetrievalSide(const nPatchDownload::tRetrievalSide& side) {
    return side.version;
}

// Overload resolution picks this one for a non-const side, while a const side gets the full copy
// above. Adding or dropping const at a call therefore decides whether the update pack part
// survives.
FullVersion GetFullVersionFromTRetrievalSide(nPatchDownload::tRetrievalSide& side) {
    _SPVersion sp(side.version);
    // Release and build are set explicitly from the side, so they do not depend on what the
    // conversion to _SPVersion carries over.
    sp.setReleaseVersion(static_cast<int>(side.version.Get(FullVersion::eRelease)));
    sp.setBuildNumber(static_cast<int>(side.version.Get(FullVersion::eBuild)));
    return FullVersion(sp, _UPVersion());
}

// Two null sides do not count as the same. The versions are compared only once the OS ids match.
bool SameSide(const nPatchDownload::tRetrievalSide* first,
              const nPatchDownload::tRetrievalSide* second) {
    if (first == nullptr || second == nullptr)
        return false;
    return first->osId == second->osId &&
           first->version.Compare(second->version, FullVersion::eCompareAll) == 0;
}
