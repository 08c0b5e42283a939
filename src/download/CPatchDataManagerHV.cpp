// Construction of the central server's patch data manager, and what it answers about the central
// server itself and its clients: installed version, release and build, software cache root.
#include "src/download/CPatchDataManagerHV.h"

#include <cstdint>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/SettingsNames.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/download/ConfigRow.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

// Client id the installed-version query runs with; the other queries here take the client id from
// their caller or need none.
constexpr int kCentralServerClientId = 2;
// Reads at this level may return rows another transaction has not committed yet, so an answer is a
// snapshot to report, not a basis for a dependent write.
constexpr unsigned kReadUncommitted = 4;

}  // namespace

// A constructor has no return value, so the outcome goes through `status`: 0 when the
// managed-domain id is usable, PATCH_STATUS_FAILED otherwise. The object exists in both cases, so
// the caller must test `status` before using it.
CPatchDataManagerHV::CPatchDataManagerHV(IPatchEvent& sink, int& status) : CPatchDataManager(sink) {
    status = 0;
    // Done in the constructor so that it precedes every unserialize of an UpdatePatches message by
    // the methods below.
    UpdatePatches::RegisterSubsystem();
    // A managed-domain id that does not fit 32 bits is no id this system can use.
    const unsigned long id = QDPI_Havrel::getTrelloxId();
    // The range is tested before the narrowing cast, since a larger value would turn into an
    // unrelated, possibly negative id. 2147483647 is kept; 2147483648 becomes 0 and is then
    // reported like a missing id.
    m_trelloxId = id <= static_cast<unsigned long>(INT32_MAX) ? static_cast<int32_t>(id) : 0;
    if (m_trelloxId == 0)
        status = static_cast<int>(PATCH_STATUS_FAILED);
}

// Reads the version as XML from the database, unserializes it into the message class and converts
// that to FullVersion. A failed query returns the raw database code, while an empty or undecodable
// text returns PATCH_STATUS_DB_ERROR, so callers should compare with PATCH_STATUS_OK only.
uint32_t CPatchDataManagerHV::GetHavrelInstalledVersion(FullVersion& version) {
    static const char* const kFn = "GetHavrelInstalledVersion";
    SimGetClientPackageFullVersion statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    statement.setValues(kCentralServerClientId, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    // DB_NODATA is let through here because the null check on `xml` below handles it together with
    // an empty text.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to query Havrel installed version with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    // The row is touched only after DB_SUCCESS. The text is read through the statement's own row,
    // so `statement` must outlive every use of `xml`.
    const char* xml = rc == platform::db::DB_SUCCESS ? statement.getDataPtr()->o_xmlText : nullptr;
    if (xml == nullptr || xml[0] == '\0') {
        m_sink.Debug(kFn, "Empty data pointer retrieved.");
        return PATCH_STATUS_DB_ERROR;
    }
    m_sink.DebugLvl(kFn, 8, "XML is [%s]", xml);
    UpdatePatches::FullVersion message;
    if (message.unserialize(xml) != 0) {
        m_sink.Debug(kFn, "Failed to serialize XML string [%s]", xml);
        return PATCH_STATUS_DB_ERROR;
    }
    const FullVersion read(message);
    // The log formats use %d, and a variadic call does not convert its arguments to match, so each
    // number is cast to int first.
    const auto field = [&read](int f) { return static_cast<int>(read.Get(f)); };
    m_sink.DebugLvl(kFn, 8,
                    "Version Retrived: Rel[%d], Build[%d], SPMajor[%d], SPMinor[%d], TransId[%d], "
                    "RevId[%d], CUNum[%d]",
                    field(FullVersion::eRelease), field(FullVersion::eBuild),
                    field(FullVersion::eSPMajor), field(FullVersion::eSPMinor),
                    field(FullVersion::eSPTransactionId), field(FullVersion::eRevision),
                    field(FullVersion::eUPNumber));
    // Assigned only once the XML has decoded, so on every failure path above the caller's
    // `version` keeps its old value.
    version = read;
    m_sink.Debug(
        kFn,
        "Havrel Feature Release Info: ReleaseId [%d], Build Id [%d], Highest SP major [%d] "
        "minor [%d] transaction ID [%d] Revision ID [%d] CU [%d_%d]",
        field(FullVersion::eRelease), field(FullVersion::eBuild), field(FullVersion::eSPMajor),
        field(FullVersion::eSPMinor), field(FullVersion::eSPTransactionId),
        field(FullVersion::eRevision), field(FullVersion::eUPNumber),
        field(FullVersion::eUPTransactionId));
    m_sink.DebugLvl(kFn, 8, "V%dB%d %s", field(FullVersion::eRelease), field(FullVersion::eBuild),
                    version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
    return PATCH_STATUS_OK;
}

// Both outputs are written only after DB_SUCCESS; on any failure they keep what the caller had in
// them. No row and a failed query return the same status and differ only in the log.
uint32_t CPatchDataManagerHV::GetClientReleaseBuildId(int clientId, int& releaseId,
                                                      std::string& build) {
    static const char* const kFn = "GetClientReleaseBuildId";
    GetClientBuildAndReleaseInfo statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    statement.setValues(clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Empty data retrieved");
        return PATCH_STATUS_DB_ERROR;
    }
    if (rc != platform::db::DB_SUCCESS) {
        const CZuString action = CZuString::Format("get info for client Id [{1}]", clientId);
        m_sink.Debug(kFn, "Failed to %s with DB error [%d:%s]", action.c_str(), rc,
                     statement.getErrorStr(rc).c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    releaseId = statement.getDataPtr()->releaseId_out;
    build = statement.getDataPtr()->buildStr_out;
    return PATCH_STATUS_OK;
}

// The registry value wins, and the configuration row is read only when that value is missing or
// empty. After a failure `root` is empty, never a leftover of the caller's.
uint32_t CPatchDataManagerHV::GetSWCacheRoot(std::string& root) {
    static const char* const kFn = "GetSWCacheRoot";
    root.clear();
    if (GetStringVal(platform::settings::kSoftwareCacheSection, platform::settings::kHomeValue,
                     root) == PATCH_STATUS_OK &&
        !root.empty()) {
        m_sink.DebugLvl(kFn, 10, "Retrieved SoftwareCache root path [%s] from registry.",
                        root.c_str());
        return PATCH_STATUS_OK;
    }
    m_sink.Debug(kFn, "Cannot retrieve SoftwareCache root from registry, try using DB entry");
    // The failed registry read may have left something in `root`; clearing it again keeps that
    // from reaching the caller if the database read fails too.
    root.clear();
    PatchGetConfig statement(nullptr);
    if (ReadConfigRow(statement, m_sink, kFn) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    root = statement.getDataPtr()->oHVCacheDirectory;
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
