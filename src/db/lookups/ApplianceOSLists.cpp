/*
 * Reads a client's appliance operating systems through one stored-procedure cursor and splits them
 * into a Unix and a non-Unix part. GetQDApplianceOSListFromDB does the database read; the two
 * filters call it with a private list and touch the caller's list only after it succeeded. Entries
 * travel as a name and a main type, and the type alone decides which filter considers an entry.
 * Each filter runs the read anew, so asking for both parts costs two reads, and the data may
 * change between them.
 */
#include "src/db/lookups/ApplianceOSLists.h"

#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/version/FullVersion.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"

namespace upd::db {
namespace {

using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// With start position 0, rfind can match only at index 0, so this is a prefix test: "rhel-8"
// starts with "rhel-", "my-rhel-8" does not.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

QDApplianceOSInfo MakeInfo(const std::string& name, long long type) {
    QDApplianceOSInfo info;
    info.SetString(QDApplianceOSInfo::kName, name);
    info.SetInt(QDApplianceOSInfo::kType, type);
    return info;
}

// The entries of a list as (name, type) pairs.
std::vector<QDApplianceOSInfo> EntriesOf(const QDApplianceOSInfoList& list) {
    std::vector<QDApplianceOSInfo> entries;
    list.GetObjectList(QDApplianceOSInfoList::kOSInfoList, entries);
    return entries;
}

}  // namespace

int GetQDApplianceOSListFromDB(EvDebug& log, int clientId, QDApplianceOSInfoList& list) {
    static const char* const kFn = "[GetQDApplianceOSListFromDB]";
    SimGetApplianceOSes statement(nullptr);
    // Read uncommitted keeps this look-up from waiting on writers, at the price that it may see
    // rows not yet committed.
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(clientId);
    // Rows are gathered here first, so that an error halfway through the cursor leaves the
    // caller's list as it was.
    std::vector<QDApplianceOSInfo> collected;
    int counter = 0;
    int rc;
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const SimGetApplianceOSes_t* row = statement.getDataPtr();
        if (row == nullptr)
            break;
        collected.push_back(MakeInfo(row->o_OSNameVersion, row->o_MainOSType));
        log.DebugLvl(kFn, 2, log.getJobId(), "Adding appliance OS [%s] to the list",
                     row->o_OSNameVersion);
    }
    // DB_NODATA is the normal end of the rows. DB_SUCCESS can remain only when the loop stopped on
    // a null row; what was collected up to then is still delivered.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        log.Debug(kFn, "Failed to read the appliance OSes of client [%d]. Error [%s]", clientId,
                  statement.getErrorStr(rc).c_str());
        return kFailure;
    }
    // This also runs with nothing collected, so that entries the caller's list held before do not
    // survive an empty answer.
    if (!list.SetObjectList(QDApplianceOSInfoList::kOSInfoList, collected)) {
        log.Debug(kFn, "Failed to fill the appliance OS list of client [%d]", clientId);
        return kFailure;
    }
    return kSuccess;
}

int GetQDApplainceUnixOSListFromDB(EvDebug& log, int clientId, QDApplianceOSInfoList& list,
                                   FullVersion& version) {
    static const char* const kFn = "[GetQDApplainceUnixOSListFromDB]";
    QDApplianceOSInfoList all;
    if (GetQDApplianceOSListFromDB(log, clientId, all) != kSuccess) {
        log.DebugLvl(kFn, 2, "Unable to find UNIX appliance OSes associated to client [%d] ",
                     clientId);
        return kFailure;
    }
    const long long featureRelease = version.Get(FullVersion::eSPMajor);
    for (const QDApplianceOSInfo& entry : EntriesOf(all)) {
        // The default -1 differs from the Unix type 0, so an entry without a type is never taken
        // for Unix.
        if (entry.GetIntOr(QDApplianceOSInfo::kType, -1) != UpdatePatches::QDAPPLIANCE_UNIX)
            continue;
        const std::string name = entry.GetStringOr(QDApplianceOSInfo::kName);
        const bool take =
            StartsWith(name, "rhel-") ||
            (StartsWith(name, "frel-") && featureRelease >= kFirstFeatureReleaseForFrel);
        // With feature release 22, "rhel-8" is taken and "frel-9" skipped; with 23 both are taken.
        // A Unix system with another prefix is skipped for every release.
        if (!take) {
            log.DebugLvl(kFn, 2, "Skipping appliance OS [%s] for Feature Release [%s] download",
                         name.c_str(), version.formatted_str(FullVersion::eFormatSP).c_str());
            continue;
        }
        list.AppendObject(QDApplianceOSInfoList::kOSInfoList,
                          MakeInfo(name, UpdatePatches::QDAPPLIANCE_UNIX));
        log.DebugLvl(kFn, 2, "Adding UNIX appliance OS [%s] to the list", name.c_str());
    }
    return kSuccess;
}

int GetQDApplainceWindowsOSListFromDB(EvDebug& log, int clientId, QDApplianceOSInfoList& list) {
    static const char* const kFn = "[GetQDApplainceWindowsOSListFromDB]";
    QDApplianceOSInfoList all;
    if (GetQDApplianceOSListFromDB(log, clientId, all) != kSuccess) {
        log.DebugLvl(kFn, 2, "Unable to find Windows appliance OSes associated to client [%d] ",
                     clientId);
        return kFailure;
    }
    for (const QDApplianceOSInfo& entry : EntriesOf(all)) {
        const long long type = entry.GetIntOr(QDApplianceOSInfo::kType, -1);
        // All that is not Unix passes, also a type unknown here or the default -1. The type is
        // copied into the new entry, so callers can still tell the kinds apart.
        if (type == UpdatePatches::QDAPPLIANCE_UNIX)
            continue;
        const std::string name = entry.GetStringOr(QDApplianceOSInfo::kName);
        list.AppendObject(QDApplianceOSInfoList::kOSInfoList, MakeInfo(name, type));
        log.DebugLvl(kFn, 2, "Adding Windows appliance OS [%s] to the list", name.c_str());
    }
    return kSuccess;
}

}  // namespace upd::db
