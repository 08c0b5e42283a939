// What the managed domain runs: the central server's and a client's installed version, a client's
// release and build, the service packs and operating systems installed in the domain, and the
// newest service pack the download centre offers under the engine's options.
#include <charconv>
#include <cstdint>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/db/SprocWrapper.h"
#include "src/db/procedures/download/FtpServicePackInfoSelectOps.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/download/SimGetFullVersionAndOSInfo.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

using datamanager::kCentralServerClientId;
using datamanager::kReadUncommitted;

// Narrows the stored value to int, because the log formats below print these fields with %d and
// the statements take them as int.
int Field(const FullVersion& v, int field) {
    return static_cast<int>(v.Get(field));
}

// The release text whose service packs the download centre offers: that of release id 16.
std::string DownloadCentreReleaseText() {
    // The placeholder is numbered from 1, so a release number of 11 gives "11.0.0".
    // ReadReleaseAndBuild takes the same shape apart again when a row comes back.
    return CZuString::Format("{1}.0.0", CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(16))
        .str();
}

// A whole decimal number (no sign, no base prefix); false for anything else.
bool ReadDecimal(const std::string& text, int& value) {
    // from_chars needs no terminator and reports where it stopped, which is what makes the
    // whole-text check possible. For "80" it stops at the end and the text is accepted. For "80a"
    // it stops at the "a" and the text is refused, although value already holds 80, so callers
    // must not use value after false. A number too large for int comes back as an error.
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, 10);
    return !text.empty() && error == std::errc() && end == last;
}

// The release number of "11.0.0" (the text up to its first "."), and the build of "BUILD80" (the
// text after its first five characters), both decimal.
bool ReadReleaseAndBuild(const std::string& releaseText, const std::string& buildText, int& release,
                         int& build) {
    // With "11.0.0" the first "." is at position 2, so the part is "11". Without a "." find gives
    // npos and the whole text is taken as the release.
    const std::string releasePart = releaseText.substr(0, releaseText.find('.'));
    // The length test must come first: substr(5) throws on a text shorter than five characters,
    // and a text of exactly five has no digits left to read. "BUILD80" leaves "80". The five
    // leading characters are skipped without being compared with anything. A false result can
    // still leave release filled in, when the build is what failed.
    return buildText.size() > 5 && ReadDecimal(releasePart, release) &&
           ReadDecimal(buildText.substr(5), build);
}

// Shared by the central server's version and the installed list, so both appear in the log in one
// layout. The last pair is the update pack's number and transaction id, joined by an underscore.
void LogInstalled(IPatchEvent& sink, const char* fn, int level, const char* what,
                  const FullVersion& v) {
    sink.DebugLvl(fn, level,
                  "%s: ReleaseId [%d], Build Id [%d], Highest SP major [%d] minor [%d] transaction "
                  "ID [%d] Revision ID [%d] CU [%d_%d]",
                  what, Field(v, FullVersion::eRelease), Field(v, FullVersion::eBuild),
                  Field(v, FullVersion::eSPMajor), Field(v, FullVersion::eSPMinor),
                  Field(v, FullVersion::eSPTransactionId), Field(v, FullVersion::eRevision),
                  Field(v, FullVersion::eUPNumber), Field(v, FullVersion::eUPTransactionId));
}

}  // namespace

// Asks the database for the central server's package version as XML, parses it and copies it to
// the output as the last step. Each failure returns before that assignment, so the caller's
// version stays as it was. No row, an empty text and XML that can't be parsed all come back as
// PATCH_STATUS_DB_ERROR, while a failed query returns the database's own code.
uint32_t CPatchDataManagerHV::GetHavrelInstalledVersion(FullVersion& version) {
    static const char* const kFn = "GetHavrelInstalledVersion";
    SimGetClientPackageFullVersion statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    statement.setValues(kCentralServerClientId, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    // DB_NODATA is let through on purpose: it leads to the empty-text branch below and is reported
    // there as missing data rather than as a query error.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to query Havrel installed version with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    // The row is looked at after DB_SUCCESS alone. The text belongs to the statement's row, so the
    // statement has to stay alive while xml is in use.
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
    // Built as a separate value so that the detailed trace can be written before the caller's
    // version changes.
    const FullVersion read(message);
    m_sink.DebugLvl(kFn, 8,
                    "Version Retrived: Rel[%d], Build[%d], SPMajor[%d], SPMinor[%d], TransId[%d], "
                    "RevId[%d], CUNum[%d]",
                    Field(read, FullVersion::eRelease), Field(read, FullVersion::eBuild),
                    Field(read, FullVersion::eSPMajor), Field(read, FullVersion::eSPMinor),
                    Field(read, FullVersion::eSPTransactionId), Field(read, FullVersion::eRevision),
                    Field(read, FullVersion::eUPNumber));
    version = read;
    LogInstalled(m_sink, kFn, 0, "Havrel Feature Release Info", version);
    m_sink.DebugLvl(kFn, 8, "V%dB%d %s", Field(version, FullVersion::eRelease),
                    Field(version, FullVersion::eBuild),
                    version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
    return PATCH_STATUS_OK;
}

// Runs the same statement as GetHavrelInstalledVersion, but for the given client, and is stricter
// about the answer: both the service pack and the update pack must be present in the XML. The
// version is then put together from those two parts instead of being converted from the whole
// message. The output is untouched on failure.
uint32_t CPatchDataManagerHV::queryClientVersion(int clientId, FullVersion& version) {
    static const char* const kFn = "queryClientVersion";
    SimGetClientPackageFullVersion statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    statement.setValues(clientId, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    // A query error goes back to the caller as the raw database code, without a log line here.
    // DB_NODATA continues and ends as PATCH_STATUS_DB_ERROR below.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA)
        return static_cast<uint32_t>(rc);
    const char* xml = rc == platform::db::DB_SUCCESS ? statement.getDataPtr()->o_xmlText : nullptr;
    if (xml == nullptr || xml[0] == '\0') {
        m_sink.Debug(kFn, "Empty data retrieved");
        return PATCH_STATUS_DB_ERROR;
    }
    UpdatePatches::FullVersion message;
    if (message.unserialize(xml) != 0) {
        m_sink.Debug(kFn, "Failed to unserialize XML [%s]", xml);
        return PATCH_STATUS_DB_ERROR;
    }
    const auto* sp = message.GetObject(UpdatePatches::FullVersion::kSPVersion);
    if (sp == nullptr) {
        m_sink.Debug(kFn, "SPVersion field is not set in the XML: [%s]", xml);
        return PATCH_STATUS_DB_ERROR;
    }
    const auto* pack = message.GetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion);
    if (pack == nullptr) {
        m_sink.Debug(kFn, "CumulativeUpdatePackVersion field is not set in the XML: [%s]", xml);
        return PATCH_STATUS_DB_ERROR;
    }
    const _SPVersion servicePack{UpdatePatches::SPVersion(*sp)};
    // The pack object has to exist, but its number may be absent. A pack without a number counts
    // as number 0, so a missing number is no failure.
    const int cuNumber =
        static_cast<int>(pack->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0));
    // Of the update pack, the number alone is kept; its other two parts are given as 0 and an
    // empty string. A caller must not expect the pack's transaction id or name from this method.
    version = FullVersion(servicePack, _UPVersion(cuNumber, 0, std::string()));
    return PATCH_STATUS_OK;
}

// Reads one row through the shared ReadOneRow helper, which gets the action text to describe the
// request. Whatever status the helper reports, the caller sees PATCH_STATUS_DB_ERROR, and the
// outputs are written once the row has been read. The build is handed over as text, not converted
// to a number.
uint32_t CPatchDataManagerHV::GetClientReleaseBuildId(int clientId, int& releaseId,
                                                      std::string& build) {
    static const char* const kFn = "GetClientReleaseBuildId";
    GetClientBuildAndReleaseInfo statement(nullptr);
    statement.setValues(clientId);
    const std::string action = CZuString::Format("get info for client Id [{1}]", clientId).str();
    if (datamanager::ReadOneRow(statement, true, m_sink, kFn, action) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    releaseId = statement.getDataPtr()->releaseId_out;
    build = statement.getDataPtr()->buildStr_out;
    return PATCH_STATUS_OK;
}

// Turns the installed-versions XML into one side per version and operating system. If version A is
// installed on systems 1 and 3 and version B on 3, the set gains three sides. The set is not
// cleared first, so sides the caller already had remain, and a side equal to one present is not
// added twice.
uint32_t CPatchDataManagerHV::GetAllowedSPs(std::set<tRetrievalSide>& sides) {
    static const char* const kFn = "GetAllowedSPs";
    std::string xml;
    std::string error;
    {
        // The inner block ends the wrapper's life as soon as the XML has been copied to the local
        // string, so the cursor is not held while the message is parsed.
        SprocWrapper<SimGetFullVersionAndOSInfo, SimGetFullVersionAndOSInfo_t> wrapper(kFn,
                                                                                       nullptr);
        // The wrapper may have no cursor, in which case the isolation level is left alone and the
        // result of getXMLFromCursor decides what happens next.
        if (wrapper.getCursor() != nullptr)
            wrapper.getCursor()->setIsolationType(kReadUncommitted);
        const int rc = wrapper.getXMLFromCursor(xml, &error, false, false);
        if (rc != 0) {
            m_sink.Debug(kFn, "Failed to query Installed versions info with error [%d:%s]", rc,
                         error.c_str());
            return static_cast<uint32_t>(rc);
        }
    }
    m_sink.Debug(kFn, "Output XML is [%s]", xml.c_str());
    if (xml.empty()) {
        m_sink.Debug(kFn, "Empty data pointer retrieved.");
        return PATCH_STATUS_DB_ERROR;
    }
    UpdatePatches::InstalledVerOs message;
    if (message.unserialize(xml) != 0) {
        m_sink.Debug(kFn, "Failed to serialize XML string [%s]", xml.c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    const auto* installed =
        message.GetObjectList(UpdatePatches::InstalledVerOs::kInstalledVersions);
    // A message without the installed list is a valid answer, not an error: the set stays as it
    // came in and the status is OK. The update pack configuration is cleared as well, a side
    // effect on the object that this branch alone has.
    if (installed == nullptr) {
        m_sink.Debug(kFn, "There is no Available veros");
        m_cuPackConfig.Clear();
        return PATCH_STATUS_OK;
    }
    for (const CNMessageBase& entry : *installed) {
        const auto* full = entry.GetObject(UpdatePatches::InstalledVersions::kFullVersion);
        // An entry without a version can't form a side, so it is skipped and the rest are still
        // read.
        if (full == nullptr) {
            m_sink.Debug(kFn, "fullVersion is not set for current CUs, skipping it");
            continue;
        }
        const FullVersion version{UpdatePatches::FullVersion(*full)};
        LogInstalled(m_sink, kFn, 2, "Installed ServicePack Info", version);
        const auto* oses = entry.GetObjectList(UpdatePatches::InstalledVersions::kOSInfo);
        // An entry without an operating system list ends the scan with an OK status. Sides
        // inserted from earlier entries stay in the set.
        if (oses == nullptr) {
            m_sink.Debug(kFn, "No os entries found, exiting");
            return PATCH_STATUS_OK;
        }
        for (const CNMessageBase& os : *oses) {
            int64_t osId = 0;
            // The id is read as 64 bits and stored as 32. A system without an id is logged with
            // its XML and skipped, so no side is made with the placeholder 0.
            if (!os.GetInt(UpdatePatches::OSInfo::kOsId, osId)) {
                std::string text;
                os.serialize(text);
                m_sink.Debug(kFn, "OS ID is not set in XML [%s], continuing", text.c_str());
                continue;
            }
            tRetrievalSide side;
            side.osId = static_cast<int32_t>(osId);
            side.version = version;
            sides.insert(side);
            m_sink.DebugLvl(
                kFn, 8, "Side [%s:%s] installed",
                version.formatted_str(FullVersion::eFormatFolderName).c_str(),
                CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false));
        }
    }
    m_sink.DebugLvl(kFn, 2, "Successfully retrived installed Releases Information");
    return PATCH_STATUS_OK;
}

// Looks up one service pack row for the chosen options and builds a full version from it. There
// are three outcomes: a usable row fills result, no row at all makes result a copy of current with
// an OK status, and a query error or an unreadable row sets the job's error and returns a failure
// with result unchanged.
uint32_t CPatchDataManagerHV::GetLatestServicePackOnDownloadCenter(FullVersion& result,
                                                                   FullVersion& current,
                                                                   uint64_t secondOption,
                                                                   int option) {
    static const char* const kFn = "GetLatestServicePackOnDownloadCenter";
    const std::string releaseText = DownloadCentreReleaseText();
    FtpServicePackInfoSelectOps statement(nullptr);
    statement.setIsolationType(kReadUncommitted);
    // The query is bounded by the download centre's release text and by the current service pack's
    // major number. The second option arrives as 64 bits and is narrowed to int for the statement.
    statement.setValues(option, releaseText.c_str(), Field(current, FullVersion::eSPMajor), 0,
                        static_cast<int>(secondOption));
    int counter = 0;
    // One row is fetched and no more, so if several match, the procedure's own order decides which
    // service pack is taken.
    const int rc = getNextRow(&statement, &counter, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        m_sink.Debug(kFn,
                     "No SPName found based on chose option, HV Feature Release [V%d %s] will be "
                     "used.",
                     Field(current, FullVersion::eRelease),
                     current.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
        // Having nothing to offer is a normal answer: the caller goes on with the version it
        // already has.
        result = current;
        return PATCH_STATUS_OK;
    }
    // Starts as the database code for the query-error branch. The unreadable-row branch replaces
    // it, since there the code would be DB_SUCCESS and the caller would see no failure. The
    // success branch returns by itself and doesn't use it.
    uint32_t status = static_cast<uint32_t>(rc);
    const FtpServicePackInfoSelectOps_t* row =
        rc == platform::db::DB_SUCCESS ? statement.getDataPtr() : nullptr;
    int release = 0;
    int build = 0;
    if (rc != platform::db::DB_SUCCESS) {
        m_sink.Debug(kFn,
                     "Failed to get SPName from PatchSPVersion table for given rules, error "
                     "[%d:%s]",
                     rc, statement.getErrorStr(rc).c_str());
    } else if (!ReadReleaseAndBuild(row->ReleaseStr, row->BuildIdString, release, build)) {
        // Both are decimal numbers; a row that holds anything else is refused rather than read
        // as some other number.
        m_sink.Debug(kFn, "Release [%s] or build [%s] of service pack [%s] is not a number",
                     row->ReleaseStr, row->BuildIdString, row->SPName);
        status = PATCH_STATUS_DB_ERROR;
    } else {
        FullVersion latest;
        // The release, the build and the service pack's name make up the base version. The
        // transaction id and the revision are separate columns of the row and have to be set
        // afterwards.
        CPatchInstallCommon::SetMediaVer(latest, release, build, _SPVersion(row->SPName));
        latest.Set(FullVersion::eSPTransactionId, row->TransactionId);
        latest.Set(FullVersion::eRevision, row->RevisionId);
        result = latest;
        m_sink.Debug(kFn, "Based on chosen options, SPname retrieved from table: [V%d %s]",
                     Field(result, FullVersion::eRelease),
                     result.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
        return PATCH_STATUS_OK;
    }
    // Reached by the two failing branches alone, so a query error and an unreadable row give the
    // job the same error. The log lines above tell them apart.
    m_sink.SetSpecificError(datamanager::kServicePackQueryJobError, QDJOBSTATUS_FAILED, nullptr);
    return status;
}

}  // namespace nPatchDownload
