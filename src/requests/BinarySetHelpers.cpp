/*
 * Translates between binary-set names, ids and Unix operating-system names, and lays out the
 * folders of the additional packages. The Unix name goes to a package cache that is first pointed
 * at the install folder and, with the new download, at the media of a service pack. The other two
 * lookups read the simBinarySet table, and the folder names come from the rows of
 * SimAdditionalPackage. All but getProcNameForBsName build a CallLog first, so that the thread has
 * a log before the tables or the package cache are used.
 */
#include "src/requests/BinarySetHelpers.h"

#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/suite/clients/QDClient.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/tables/SimAdditionalPackage.h"
#include "src/db/tables/SimBinarySet.h"
#include "src/packages/QDPackageCache.h"
#include "src/server/ServerSettings.h"
#include "src/shared/files/FileHelpers.h"

namespace {

using platform::base::kCentralServerClientId;
constexpr int kInstallFolderKind = 1;
constexpr int kReleaseWithoutPackage6002 = 15;
constexpr int kPackageSkippedOnRelease15 = 6002;

// The thread's log for one call: the update server's own when the caller has set up none.
class CallLog {
  public:
    // When the thread already has a log, m_file and m_threadLog stay unused. Otherwise the file
    // becomes the thread's log only after initialize has returned 0, so Ready() is false just when
    // that set-up failed.
    CallLog() {
        if (ThLvlEvDebugFileInstance::IsThreadInitialized()) {
            m_ready = true;
            return;
        }
        if (m_log.initialize(&m_file, platform::log::kUpdateServerLogId, 0, false, "") == 0) {
            m_threadLog.Set(&m_file);
            m_ready = true;
        }
    }
    // m_threadLog may hold the address of this object's own m_file, and a copy would go on
    // pointing at the file of the original.
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    bool Ready() const { return m_ready; }
    EvDebug& Log() { return m_log; }

  private:
    // Declared ahead of the two members that are given its address: members are destroyed in
    // reverse order, so the file outlives both.
    EvDebugFileInstance m_file;
    ThLvlEvDebugFileInstance m_threadLog;
    EvDebug m_log;
    bool m_ready = false;
};

// A package folder name must stay one folder below its platform folder.
bool IsPlainFolderName(const std::string& name) {
    // The name is put between slashes to make a path, so "a/b" would add a level and ".." would
    // climb out of the platform folder. Dots inside a name do no harm: "a..b" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

int GetBSIdFromUnixOSName(std::string osName) {
    static const char* const kFunction = "GetBSIdFromUnixOSName";
    CallLog call;
    EvDebug& log = call.Log();
    const bool newDownload = QDUpdateAgent::GetIsUsingNewDownload();
    QDPackageCache packages(newDownload);
    std::string installFolder;
    QDClient(kCentralServerClientId).getInstallDirectory(installFolder, kInstallFolderKind);
    log.DebugLvl(kFunction, 1, "osName %s", osName.c_str());
    packages.SetParams(installFolder, 0, false);
    if (newDownload) {
        std::string mediaRoot;
        // mediaRoot is used twice: it first receives the cache directory, then goes into
        // GetServicePackDVDRootPath, and what it holds after that call is taken as the root of the
        // service pack.
        if (!GetHavrelCacheDir(mediaRoot, nullptr) || mediaRoot.empty()) {
            log.DebugLvl(kFunction, 0, "Unable to get the HV cache directory");
            return 0;
        }
        if (QDUpdateAgent::GetServicePackDVDRootPath(mediaRoot, 0, 0, 0) != 0) {
            log.DebugLvl(kFunction, 0, "Unable to find the SP level of HV software cache.");
            return 0;
        }
        log.DebugLvl(kFunction, 1, "SP in HV regular cache is %s", mediaRoot.c_str());
        // The second argument tells the two locations apart: false goes with the Unix folder, true
        // with the Windows one.
        packages.setDvdLocation(mediaRoot + "/" + "Unix", false);
        packages.setDvdLocation(mediaRoot + "/" + "Windows", true);
    }
    // The id arrives as 64 bits and is narrowed to int on return. An id of 0 is only logged here
    // and then passed on as the "not found" result.
    const int64_t id = packages.getBSIdFromUnixOSName(osName);
    if (id == 0)
        log.DebugLvl(kFunction, 0, "Couldn't found in unixPackages.xml.");
    return static_cast<int>(id);
}

// Finding no row also counts as success, so a caller that must know whether a row was found has to
// clear processorName before the call. A bsId of 0 or below selects by name.
bool getProcNameForBsName(std::string& processorName, std::string bsName, int bsId) {
    static const char* const kFunction = "getProcNameForBsName";
    SimBinarySet table(nullptr);
    if (bsId > 0)
        table.setWhere("id = %d", bsId);
    else
        table.setWhere("name = '%s'", bsName.c_str());
    int counter = 0;
    // Keeps the result that ended the loop, which is how a failed read is told from the plain end
    // of the rows.
    int rc = platform::db::DB_SUCCESS;
    while ((rc = getNextRow(&table, &counter, -1, 0)) == platform::db::DB_SUCCESS)
        processorName = table.getDataPtr()->processorName;
    if (rc == platform::db::DB_ERROR) {
        EvDebug().DebugLvl(kFunction, 0,
                           "Failed to get BinarySetId from simbinaryset table for <%s>",
                           bsName.c_str());
        return false;
    }
    return true;
}

void GetBsIdFromBsName(std::string bsName, int& bsId) {
    static const char* const kFunction = "GetBsIdFromBsName";
    CallLog call;
    // Nothing is returned for this case, so a caller that wants to notice it must preset bsId to a
    // value it can recognise.
    if (!call.Ready())
        return;
    EvDebug& log = call.Log();
    SimBinarySet table(nullptr);
    table.setWhere("name = '%s'", bsName.c_str());
    const int rc = getOneRow(&table, false, -1, 0);
    // An unknown name is an ordinary answer and is logged at level 10; the real failures below use
    // level 0. Both give the caller -1.
    if (rc == platform::db::DB_NODATA) {
        log.DebugLvl(kFunction, 10, "simBinarySet table returned NODATA for bsName(%s)",
                     bsName.c_str());
        bsId = -1;
        return;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFunction, 0, "simBinarySet table returned error iRet = %d for bsName (%s)",
                     rc, bsName.c_str());
        bsId = -1;
        return;
    }
    const SimBinarySet_t* row = table.getDataPtr();
    if (row == nullptr) {
        log.DebugLvl(kFunction, 0, "simBinarySet table returned null pointer to row with name = %s",
                     bsName.c_str());
        bsId = -1;
        return;
    }
    bsId = row->id;
}

bool createAdditionalPackageFolders(std::string swCachePath) {
    static const char* const kFunction = "createAdditionalPackageFolders";
    CallLog call;
    if (!call.Ready())
        return false;
    EvDebug& log = call.Log();
    log.DebugLvl(kFunction, 1, "swCachePath %s", swCachePath.c_str());
    // Stays 0 unless getReleaseId sets it, and with 0 no package is skipped.
    int centralRelease = 0;
    QDClient(kCentralServerClientId).getReleaseId(centralRelease);

    SimAdditionalPackage table(nullptr);
    // Only the win32 rows are read; each of them yields the folders of both platforms in the inner
    // loop.
    table.setWhere("OSName='win32'");
    int counter = 0;
    int rc = platform::db::DB_SUCCESS;
    while ((rc = getNextRow(&table, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const SimAdditionalPackage_t* row = table.getDataPtr();
        if (centralRelease == kReleaseWithoutPackage6002 &&
            row->PkgId == kPackageSkippedOnRelease15)
            continue;
        const std::string folder = row->Name;
        if (!IsPlainFolderName(folder)) {
            log.DebugLvl(kFunction, 0,
                         "Additional package [%d] names the folder [%s], which is not a plain "
                         "folder name; no folder was created for it",
                         row->PkgId, folder.c_str());
            continue;
        }
        for (const char* platform : {"Win32", "WinX64"}) {
            const std::string path =
                swCachePath + "/" + "AdditionalPackages" + "/" + platform + "/" + folder;
            recursiveCreateDir(path.c_str());
            log.DebugLvl(kFunction, 1, "created %s", path.c_str());
        }
    }
    // A failed read only suppresses this line. The folders made before it remain and the result is
    // still true, so true does not prove that every package has its folders.
    if (rc != platform::db::DB_ERROR)
        log.DebugLvl(kFunction, 1, "Additional Packages are created successfully");
    return true;
}
