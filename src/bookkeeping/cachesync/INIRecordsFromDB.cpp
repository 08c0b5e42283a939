// The update INI records of a cache listing read back from the database, and the additional
// updates of one listing that the updates of another make unnecessary. The remote-cache sync-up
// uses both to leave out what newer content already replaces.
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/version/SPVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/procedures/bookkeeping/GetPatchINIInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/CacheListing.h"
#include "src/shared/text/StringHelpers.h"

namespace {

// The number of an update: the text after the last "_" of its name (the whole name without one).
std::string UpdateNumberText(const std::string& name) {
    const std::string::size_type underscore = name.rfind('_');
    return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The entry of `listing` for the release and OS; the last release entry with that id wins. Null
// when the listing does not hold the release.
const UpdatesForOS* EntryFor(const UpdatesAtCache& listing, int releaseId, std::size_t osIndex) {
    const UpdatesForOS* found = nullptr;
    for (const UpdatesForVersion& release : listing.m_updatesForVersion)
        if (release.m_releaseId == releaseId)
            found = &release.m_updatesForOS[osIndex];
    return found;
}

}  // namespace

bool CQDPatchesUpdateDBServer::GetINIInfoFromDB(UpdatesAtCache* listing) {
    static const char* const kFunction = "[GetINIInfoFromDB]";
    const long job = static_cast<long>(m_jobId);
    if (listing == nullptr)
        return true;
    for (UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0)
            continue;
        for (std::size_t os = 0; os < release.m_updatesForOS.size(); ++os) {
            UpdatesForOS& entry = release.m_updatesForOS[os];
            entry.m_iniInfo.clear();
            const std::string spText = entry.m_spVersion.ToStr(false);
            auto read = [&](const std::string& name, bool spUpdate) {
                GetPatchINIInfo statement(nullptr);
                statement.setValues(name.c_str(), 0, release.m_releaseId, static_cast<int>(os),
                                    spText.c_str(), 0);
                int counter = 0;
                if (getNextRow(&statement, &counter, -1, 0) != platform::db::DB_SUCCESS) {
                    m_log.DebugLvl(kFunction, 10, job, "Unable to read ini info for patch id[%s]",
                                   name.c_str());
                    return;
                }
                const GetPatchINIInfo_t* row = statement.getDataPtr();
                INIInfoForPatch record;
                record.PatchName = name;
                record.AliasName = row->oAliasName;
                record.Obsoletes = row->oObsoletes;
                record.Packages = row->oAppTypeList;
                record.RebootPackages = row->oRebootPkg;
                record.Requires = TextOf(row->oRequires);
                record.SpaceReqd = row->oSpaceReqd > 0 ? static_cast<uint64_t>(row->oSpaceReqd) : 0;
                record.IsSPUpdate = spUpdate;
                entry.m_iniInfo.push_back(std::move(record));
            };
            for (const std::string& name : entry.m_spUpdates) read(name, true);
            for (const std::string& name : entry.m_additionalUpdates) read(name, false);
        }
    }
    return true;
}

bool CQDPatchesUpdateDBServer::RemoveObsoletedFromCache(UpdatesAtCache* target,
                                                        UpdatesAtCache* reference) {
    static const char* const kFunction = "[RemoveObsoletedFromCache]";
    const long job = static_cast<long>(m_jobId);
    QDUpdateCache cache(m_jobId, upd::db::GetIsUsingNewDownload());
    if (target == nullptr || reference == nullptr || cache.IsCacheEmpty(reference) ||
        cache.IsCacheEmpty(target)) {
        m_log.DebugLvl(kFunction, 2, job, "No updates to obsolete");
        return true;
    }
    GetINIInfoFromDB(reference);

    const UpdatesForOS none = [] {
        UpdatesForOS entry;
        entry.m_spVersion = _SPVersion(0);
        return entry;
    }();
    for (UpdatesForVersion& release : target->m_updatesForVersion) {
        if (release.m_releaseId == 0)
            continue;
        for (std::size_t os = 0; os < release.m_updatesForOS.size(); ++os) {
            UpdatesForOS& entry = release.m_updatesForOS[os];
            const UpdatesForOS* found = EntryFor(*reference, release.m_releaseId, os);
            const UpdatesForOS& ref = found != nullptr ? *found : none;
            if (entry.m_additionalUpdates.empty() && entry.m_spUpdates.empty())
                continue;
            if (entry.m_spVersion < ref.m_spVersion) {
                entry.m_spVersion = _SPVersion(0);
                entry.m_spUpdates.clear();
            }
            // A record obsoletes an update when its Obsoletes list names the update's number, or
            // when it is a service-pack update of that number itself. Records without an
            // Obsoletes text are passed over altogether, as the stored records have always been
            // read.
            for (auto it = entry.m_additionalUpdates.begin();
                 it != entry.m_additionalUpdates.end();) {
                const std::string number = UpdateNumberText(*it);
                bool obsoleted = false;
                for (const INIInfoForPatch& record : ref.m_iniInfo) {
                    if (record.Obsoletes.empty())
                        continue;
                    m_log.DebugLvl(kFunction, 2, job, "patchName %s,obsoleted list %s",
                                   number.c_str(), record.Obsoletes.c_str());
                    if ((record.IsSPUpdate && UpdateNumberText(record.PatchName) == number) ||
                        FindInListWithCommaAndSpace(number, record.Obsoletes)) {
                        obsoleted = true;
                        break;
                    }
                }
                it = obsoleted ? entry.m_additionalUpdates.erase(it) : it + 1;
            }
        }
    }
    return true;
}
