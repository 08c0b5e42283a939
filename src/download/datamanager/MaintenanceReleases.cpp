// The maintenance releases (CU packs) the database records per media version and operating
// system: the one to download next, the ones known for a service pack, those whose folder is
// gone from the cache, and the recording of a downloaded one.
#include <algorithm>
#include <cstdint>
#include <queue>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/SPVersion.h"
#include "src/db/SprocWrapper.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/download/SimGetUPInfo.h"
#include "src/db/procedures/download/SimUpdateUPVersion.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

using datamanager::kCentralServerClientId;
using datamanager::kReadUncommitted;

// The request kind that asks for exactly the maintenance release of the version's field 8.
constexpr int kExactCUMode = 3;

int Field(const FullVersion& v, int field) {
    return static_cast<int>(v.Get(field));
}

// The media version of one MediaSet entry: its service pack with the pack's number, transaction
// id and name.
FullVersion MediaVersionOf(const CNMessageBase& sp, const CNMessageBase& pack) {
    // Constructed from the service pack alone, which is why the pack's values are set one by one
    // afterwards. A missing number or transaction id becomes 0 instead of making the entry fail.
    // The result serves as the map key in GetAllCUsInDB.
    FullVersion version{_SPVersion(UpdatePatches::SPVersion(sp))};
    version.Set(FullVersion::eUPNumber, pack.GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0));
    version.Set(FullVersion::eUPTransactionId,
                pack.GetIntOr(UpdatePatches::UpdatePack::kTransactionId, 0));
    version.SetStr(FullVersion::eUPName, pack.GetStringOr(UpdatePatches::UpdatePack::kName));
    return version;
}

}  // namespace

// Hands the description to the database as it is, with the flag as 1 or 0. DB_SUCCESS is the one
// accepted result, so DB_NODATA counts as a failure here, unlike in UpdateDVDInfoTable, and its
// code goes back to the caller.
uint32_t CPatchDataManagerHV::UpdateTableWithCU(const std::string& cuDescription, bool flag) {
    SimUpdateUPVersion statement(nullptr);
    statement.setValues(cuDescription.c_str(), flag ? 1 : 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != platform::db::DB_SUCCESS) {
        m_sink.Debug("UpdateTableWithCU",
                     "Failed to insert UPVersion into table with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    return PATCH_STATUS_OK;
}

// Returns a map from media version to the operating system ids it is recorded for. It answers from
// m_cuCache if it can, and otherwise sends the service pack as XML to the database and groups the
// entries of the answer.
uint32_t CPatchDataManagerHV::GetAllCUsInDB(const FullVersion& version, tCUMap& cus) {
    static const char* const kFn = "GetAllCUsInDB";
    // A hit needs the version itself to be a key of the cached map, and then the whole map is
    // handed back without a query. A version that isn't a key goes to the database.
    if (m_cuCache.count(version) != 0) {
        cus = m_cuCache;
        return PATCH_STATUS_OK;
    }
    UpdatePatches::SPVersion spMessage;
    CPatchInstallCommon::SetUpdatePatchesSPVersion(version, spMessage);
    std::string input;
    const int serialized = spMessage.serialize(input);
    // A nonzero serialize result is passed on as the status, and the same is done with the parse
    // result further down. Callers can therefore get codes here that are not PATCH_STATUS values.
    if (serialized != 0) {
        m_sink.Debug(kFn, "Failed to serialze XML using version [%d %s]",
                     Field(version, FullVersion::eRelease),
                     version.formatted_str(FullVersion::eFormatFolderName).c_str());
        return static_cast<uint32_t>(serialized);
    }
    m_sink.DebugLvl(kFn, 8, "Input XML is [%s]", input.c_str());
    std::string output;
    {
        SprocWrapper<SimGetAllCUs, SimGetAllCUs_t> wrapper(kFn, nullptr);
        // The isolation level and the input XML both go through the cursor, so neither is set when
        // the wrapper has none.
        if (wrapper.getCursor() != nullptr) {
            wrapper.getCursor()->setIsolationType(kReadUncommitted);
            wrapper.getCursor()->setValues(input.c_str());
        }
        const int rc = wrapper.getXMLFromCursor(output, nullptr, false, true);
        if (rc != 0) {
            m_sink.Debug(kFn, "Failed to query existing CUs in cache with error [%d]", rc);
            return static_cast<uint32_t>(rc);
        }
    }
    m_sink.DebugLvl(kFn, 8, "Output XML is [%s]", output.c_str());
    // Cleared after the query has succeeded and before the parse. A failed query leaves the
    // caller's map as it was, while an answer that can't be parsed leaves it empty.
    cus.clear();
    UpdatePatches::CacheUpdateInfo answer;
    const int parsed = answer.unserialize(output);
    if (parsed != 0) {
        m_sink.Debug(kFn, "Failed to unserialize XML [%s]", output.c_str());
        return static_cast<uint32_t>(parsed);
    }
    const auto* sets = answer.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup);
    // No entries is a valid answer: the map is empty, the status is OK, and m_cuCache keeps what
    // it held before.
    if (sets == nullptr || sets->empty()) {
        m_sink.Debug(kFn, "CacheSetup section is empty.");
        return PATCH_STATUS_OK;
    }
    for (const CNMessageBase& set : *sets) {
        const CNMessageBase* sp = set.GetObject(UpdatePatches::MediaSet::kSPVersion);
        const CNMessageBase* pack = set.GetObject(UpdatePatches::MediaSet::kUpdatePack);
        const CNMessageBase* os = set.GetObject(UpdatePatches::MediaSet::kOS);
        // An entry needs its service pack, update pack and operating system to be usable. One that
        // lacks a part is logged and skipped, and the others still count.
        if (sp == nullptr) {
            m_sink.Debug(kFn, "SPVersion section is not set, continuing");
            continue;
        }
        if (pack == nullptr || os == nullptr) {
            m_sink.Debug(kFn, "UpdatePack section is not set, continuing");
            continue;
        }
        // The first entry of a media version creates its key and later ones add to the same set.
        // Two entries of one version with ids 1 and 3 become one key with {1, 3}. An operating
        // system object without an id is recorded as 0.
        cus[MediaVersionOf(*sp, *pack)].insert(
            static_cast<int>(os->GetIntOr(UpdatePatches::MediaOSInfo::kOsId, 0)));
    }
    // Stored once all entries have been read, so the cache doesn't hold a half-filled map. It
    // replaces the previous content and is not merged with it.
    m_cuCache = cus;
    return PATCH_STATUS_OK;
}

// Lists the numbers of the recorded packs for one operating system whose folder is no longer on
// disk. It deletes nothing itself; the caller gets the numbers and decides.
uint32_t CPatchDataManagerHV::GetDanglingCUsInDB(const FullVersion& version,
                                                 const std::string& cacheFolder,
                                                 std::set<unsigned int>& cuNumbers, int osId) {
    cuNumbers.clear();
    tCUMap known;
    // The status is not tested before the loop. When the call fails, known is still empty, so the
    // loop does nothing and the caller gets an empty set together with the failure.
    const uint32_t status = GetAllCUsInDB(version, known);
    for (const auto& [mediaVersion, osIds] : known) {
        if (osIds.count(osId) == 0)
            continue;
        // With the cache folder "/cache" and pack number 12 the path checked is "/cache/CU12".
        const std::string folder =
            CZuString::Format("{1}/CU{2}", cacheFolder, mediaVersion.Get(FullVersion::eUPNumber))
                .str();
        if (CPatchInstallCommon::IsFolderExisted(folder))
            continue;
        m_sink.Debug("GetDanglingCUsInDB",
                     "CU Folder [%s] does not exist, adding it to DB "
                     "deletion list",
                     folder.c_str());
        // The set holds bare pack numbers, so two media versions with the same number and no
        // folder give one element.
        cuNumbers.insert(static_cast<unsigned int>(mediaVersion.Get(FullVersion::eUPNumber)));
    }
    return status;
}

// Uses the version as both question and answer: its release, build, service pack and pack number
// go into the query, and on success its pack number and pack transaction id are replaced by those
// found. On failure it is left unchanged. The order matters, since the query needs both the
// installed version's XML and the transaction threshold.
uint32_t CPatchDataManagerHV::GetCUDetails(FullVersion& version, int mode) {
    static const char* const kFn = "GetCUDetails";
    // What the central server runs, handed to the database beside the version asked about.
    std::string installedXml;
    {
        SimGetClientPackageFullVersion installed(nullptr);
        installed.setIsolationType(kReadUncommitted);
        installed.setValues(kCentralServerClientId, 0);
        const int rc = getOneRow(&installed, false, -1, 0);
        if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
            m_sink.Debug(kFn, "Failed to get HV SP with error [%d:%s]", rc,
                         installed.getErrorStr(rc).c_str());
            return static_cast<uint32_t>(rc);
        }
        const char* xml =
            rc == platform::db::DB_SUCCESS ? installed.getDataPtr()->o_xmlText : nullptr;
        if (xml == nullptr || xml[0] == '\0') {
            m_sink.Debug(kFn, "Empty data retrieved when trying to get HV installed SP");
            return PATCH_STATUS_DB_ERROR;
        }
        // Copied into a string that outlives the block, because the text belongs to the
        // statement's row and the statement ends with the block.
        installedXml = xml;
    }
    m_sink.DebugLvl(kFn, 8, "HV SP XML is [%s]", installedXml.c_str());

    // The higher of the two transaction ids stands for the version. With 500 for the pack and 300
    // for the service pack it is 500; with 0 for the pack it is 300.
    const uint64_t ownTransaction = static_cast<uint64_t>(std::max(
        version.Get(FullVersion::eUPTransactionId), version.Get(FullVersion::eSPTransactionId)));
    uint64_t threshold = ownTransaction;
    // The threshold goes in holding the version's own id and may be changed by the call. On
    // failure it is therefore set back to that id, and the search goes on with it instead of
    // stopping.
    if (CPatchInstallCommon::GetHighestTransactionIdInstalled(threshold) != PATCH_STATUS_OK) {
        threshold = ownTransaction;
        m_sink.Debug(kFn, "Cannot get highest installed transaction Id, defaulting to [%llu]",
                     static_cast<unsigned long long>(threshold));
    }
    m_sink.Debug(kFn,
                 "Looking for Maintenance Release which has transaction Id greater than or equal "
                 "to installed one [%llu]",
                 static_cast<unsigned long long>(threshold));

    SimGetUPInfo statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    // The procedure takes a release id, not a release number, so the number is converted first.
    // The threshold is narrowed to int to fit the parameter.
    statement.setValues(
        CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(Field(version, FullVersion::eRelease)),
        Field(version, FullVersion::eBuild), Field(version, FullVersion::eSPMajor),
        Field(version, FullVersion::eSPMinor), Field(version, FullVersion::eSPTransactionId),
        Field(version, FullVersion::eUPNumber), installedXml.c_str(), static_cast<int>(threshold),
        mode);
    const int rc = getOneRow(&statement, false, -1, 0);
    uint32_t status = PATCH_STATUS_OK;
    // Finding no row is logged apart from a query error, but it is still a failure for the caller,
    // who receives the DB_NODATA code.
    if (rc == platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Empty entry found in DB when using current media [%s]",
                     version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
        status = static_cast<uint32_t>(rc);
    } else if (rc != platform::db::DB_SUCCESS) {
        m_sink.Debug(kFn, "Failed to query CU info with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
        status = static_cast<uint32_t>(rc);
    } else if (statement.getDataPtr() == nullptr) {
        m_sink.Debug(kFn, "Data pointer is empty.");
        status = PATCH_STATUS_DB_ERROR;
    } else {
        const SimGetUPInfo_t& row = *statement.getDataPtr();
        // When an exact pack was asked for, a different one is no substitute. If number 12 was
        // requested and the row holds 14, the status becomes PATCH_STATUS_DB_ERROR and the version
        // keeps 12. In other modes the row's number is accepted as it comes.
        if (mode == kExactCUMode && row.oCUNumber != Field(version, FullVersion::eUPNumber)) {
            m_sink.Debug(kFn, "Specified CU number [%d] is a not valid one.",
                         Field(version, FullVersion::eUPNumber));
            status = PATCH_STATUS_DB_ERROR;
        } else {
            version.Set(FullVersion::eUPNumber, row.oCUNumber);
            version.Set(FullVersion::eUPTransactionId, row.oCUTransactionId);
            m_sink.Debug(kFn,
                         "CU number [%d], transaction Id [%d] and bIsAvailable [%d] found for "
                         "download.",
                         row.oCUNumber, row.oCUTransactionId, row.oIsCUAvaiableForDownload);
        }
    }
    // An error already set on the job is kept and not replaced by this more general one. The two
    // early returns for the installed version don't pass through here, so they set no job error.
    if (status != PATCH_STATUS_OK && !m_sink.IsSpecificErrorSet()) {
        const std::string text = version.formatted_str(FullVersion::eFormatSPAndUpdatePack);
        // The detail is given the address of text, so text has to be a named variable that is
        // still alive when SetSpecificError is called.
        std::queue<tErrorDetails> details;
        details.push(tErrorDetails(tErrorDetails::ERROR_DESC_STRING, &text));
        m_sink.SetSpecificError(datamanager::kCUQueryJobError, QDJOBSTATUS_FAILED, &details);
        m_sink.DebugLvl(kFn, 10, "Error is set for query DB.");
    }
    return status;
}

}  // namespace nPatchDownload
