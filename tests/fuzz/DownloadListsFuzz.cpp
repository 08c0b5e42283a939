// Fuzz target of the readers of what a download source publishes: every input is taken as each
// list the download engine fetches and read by the code that reads it in a run:
//   - the hotfix list (CPatchDataManagerHV::GetAllUpdatesList, then GetUpdatesList per OS);
//   - the maintenance-release list (GetAllCUPacksList, for a fixed version and for the version
//     the input itself names) and a maintenance release's pack file (GetCUFilesList);
//   - a service pack's media list (UpdatePatches::FilesForRel, each name under the rule the
//     package retrieval applies);
//   - the appliance configurations: the Windows one in both forms
//     (CSoftwareRetrieval::getPatchFilesList) and the two Unix ones.
// Whatever the input, nothing may crash, and no name that leaves its folder may come out of a
// reader: every path handed on must stay below the folder it is joined to. The data manager
// runs on an SQLite database in a home of its own, made once (the binary-set map the hotfix list
// is sorted by comes from it); logs rotate at 1 MiB.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "platform/log/EvDebug.h"
#include "platform/log/LogLevel.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesDownloadLists.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/RelativeName.h"
#include "src/download/datamanager/loadXMLFromFile.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/shared/jobs/CPatchDebug.h"

namespace {

using namespace nPatchDownload;

// The service pack of the seed lists (tests/fuzz/corpus/download_lists).
constexpr const char* kPackList =
    "<AvailableCumulativeUpdatePacks><AvailableCUs><AvailableCUEntry><SPVersion><SPVersion "
    "spNumber=\"10\" spMinor=\"0\" revisionId=\"1\" transactionId=\"9465\" RelId=\"16\" "
    "build=\"80\"/></SPVersion><UpdatePack><UpdatePack packNumber=\"1\" transactionId=\"2001\" "
    "name=\"Maintenance Release 1\"/></UpdatePack></AvailableCUEntry></AvailableCUs>"
    "</AvailableCumulativeUpdatePacks>";
constexpr const char* kBaseFolder = "QDMedia/11.0.0/SP10_9465_R1/Windows/BinaryPayload/";

struct Fixture {
    std::string home;
    std::string input;  // where each input is written
    CPatchDebug sink;
    std::unique_ptr<CPatchDataManagerHV> lists;  // reads each input as its lists
    std::unique_ptr<CPatchDataManagerHV> packs;  // holds the seed's pack list
    FullVersion version;
    uint64_t loads = 0;
};
Fixture* g_fixture = nullptr;

void RemoveHome() {
    if (g_fixture != nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(g_fixture->home, ec);
    }
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool Below(const std::string& name) {
    std::string why;
    return datamanager::IsRelativeBelow(name, why);
}

// A path that a reader handed on but that leaves its folder: a finding.
void Escaped() {
    __builtin_trap();
}

// Makes the home, its database and the two managers; "" or what failed.
std::string Setup(Fixture& f) {
    char dir[] = "/tmp/upd-fuzz-lists.XXXXXX";
    if (::mkdtemp(dir) == nullptr)
        return "cannot make a home below /tmp";
    f.home = dir;
    f.input = f.home + "/input.xml";
    platform::base::SetInstanceHome(f.home);
    platform::log::SetLogRotation(platform::log::LogRotation{1 << 20, 1});
    platform::dbcatalog::RegisterBuiltinCatalogue();
    const std::string connection = "sqlite3:" + f.home + "/updatepatches.db";
    platform::db::SetDBConnectionString(connection);
    platform::db::DBConnectInfo info;
    std::string err;
    if (!platform::db::ParseConnectionString(connection, &info, &err))
        return "the connection string: " + err;
    auto db = platform::db::DBConnection::Open(info, &err);
    if (db == nullptr || platform::db::EnsureSchema(*db, &err) != platform::db::DB_SUCCESS ||
        db->Execute("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES "
                    "(1, 1, 1), (3, 3, 3), (16, 16, 16)",
                    {}, nullptr, &err) != platform::db::DB_SUCCESS)
        return "the database: " + err;
    // The managed domain the managers serve.
    if (QDPlatformInfo::setNumber(platform::settings::kBaseSection,
                                  platform::settings::kTrelloxIdValue, 2) != 1)
        return "the settings file";
    int status = 0;
    f.lists = std::make_unique<CPatchDataManagerHV>(f.sink, status);
    if (status != 0)
        return "the data manager";
    f.packs = std::make_unique<CPatchDataManagerHV>(f.sink, status);
    if (status != 0)
        return "the data manager";
    const std::string packList = f.home + "/MaintenanceReleases.xml";
    WriteFile(packList, kPackList, std::string(kPackList).size());
    f.version = FullVersion(_SPVersion(10, 0, 9465, 1));
    f.version.Set(FullVersion::eRelease, 11);
    f.version.Set(FullVersion::eBuild, 80);
    IPatchDataManager::tUpdatePackSet found;
    if (f.packs->GetAllCUPacksList(packList, f.version, &found, nullptr) != 0 || found.empty())
        return "the seed's maintenance-release list does not read";
    return "";
}

void ReadHotfixList(Fixture& f) {
    uint64_t count = 0;
    // A new checksum each time: the manager reads a list again only when it changes.
    if (f.lists->GetAllUpdatesList(f.input, ++f.loads, count, f.version, false) != 0)
        return;
    for (int osId : {1, 3, 16}) {
        std::vector<UpdatePatches::BinaryV11> files;
        f.lists->GetUpdatesList(osId, files, {});
        for (const auto& file : files) {
            if (!Below(file.GetStringOr(UpdatePatches::BinaryV11::kName)) ||
                !Below(file.GetStringOr(UpdatePatches::BinaryV11::kPath)))
                Escaped();
        }
    }
}

void ReadPackLists(Fixture& f) {
    IPatchDataManager::tUpdatePackSet packs;
    f.lists->GetAllCUPacksList(f.input, f.version, &packs, nullptr);
    // Once more for the first service pack the input names, so that its packs are read too.
    UpdatePatches::AvailableCumulativeUpdatePacks list;
    if (loadXMLFromFile(f.input, list, f.sink)) {
        const auto* entries =
            list.GetObjectList(UpdatePatches::AvailableCumulativeUpdatePacks::kAvailableCUs);
        const CNMessageBase* sp =
            entries == nullptr || entries->empty()
                ? nullptr
                : entries->front().GetObject(UpdatePatches::AvailableCUEntry::kSPVersion);
        if (sp != nullptr)
            f.lists->GetAllCUPacksList(
                f.input, FullVersion{_SPVersion(UpdatePatches::SPVersion(*sp))}, &packs, nullptr);
    }
    // The input as the pack file of the seed's maintenance release 1.
    std::vector<UpdatePatches::BinaryV11> files;
    f.packs->GetCUFilesList(f.input, kBaseFolder, 1, files, {});
    const std::string base = kBaseFolder;
    for (const auto& file : files) {
        const std::string path = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
        if (path.compare(0, base.size(), base) != 0 || !Below(path.substr(base.size())))
            Escaped();
    }
}

void ReadMediaList(Fixture& f) {
    UpdatePatches::FilesForRel release;
    if (!loadXMLFromFile(f.input, release, f.sink))
        return;
    std::vector<UpdatePatches::FilesForOS> systems;
    release.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS, systems);
    for (const auto& system : systems) {
        std::vector<UpdatePatches::BinaryV11> files;
        system.GetObjectList(UpdatePatches::FilesForOS::kMediaFiles, files);
        for (const auto& file : files) Below(file.GetStringOr(UpdatePatches::BinaryV11::kPath));
    }
}

void ReadApplianceConfigurations(Fixture& f) {
    EvDebug log;
    const std::set<std::string> windows = {"Windows Server 2019", "Windows Server 2016"};
    const std::set<std::string> sql = {"SQL Server 2019"};
    for (bool installForm : {false, true}) {
        tApplianceFilesMap out;
        if (CSoftwareRetrieval::getPatchFilesList(f.input, windows, sql, out, f.version, log,
                                                  installForm) != 0)
            continue;
        const std::string prefix = std::string(appliance::kApplianceFolder) + "/";
        for (const auto& [side, info] : out) {
            for (const auto& [name, entry] : info.files) {
                for (const auto& file : entry.pendingFiles) {
                    const std::string path = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
                    if (path.compare(0, prefix.size(), prefix) != 0 ||
                        !appliance::IsConfinedRelativePath(path.substr(prefix.size())))
                        Escaped();
                }
            }
        }
    }
    UpdatePatches::UnixQDApplianceOSPatches unix;
    if (loadXMLFromFile(f.input, unix, f.sink)) {
        std::vector<UpdatePatches::QDApplianceUnixOSInfo> oses;
        unix.GetObjectList(UpdatePatches::UnixQDApplianceOSPatches::kUnixOSList, oses);
        for (const auto& os : oses) {
            std::vector<UpdatePatches::BinaryV11> patches;
            os.GetObjectList(UpdatePatches::QDApplianceUnixOSInfo::kFiles, patches);
            for (const auto& patch : patches)
                appliance::IsConfinedRelativePath(
                    patch.GetStringOr(UpdatePatches::BinaryV11::kPath));
        }
    }
    UpdatePatches::QDApplianceUnixPlatforms platforms;
    if (loadXMLFromFile(f.input, platforms, f.sink)) {
        std::vector<UpdatePatches::QDUnixPlatform> list;
        platforms.GetObjectList(UpdatePatches::QDApplianceUnixPlatforms::kPlatforms, list);
        for (const auto& platform : list) {
            const CNMessageBase* os = platform.GetObject(UpdatePatches::QDUnixPlatform::kOS);
            if (os != nullptr)
                appliance::IsConfinedRelativePath(
                    os->GetStringOr(UpdatePatches::QDUnixPlatformOS::kRepoDataPath));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fixture = new Fixture;
    std::atexit(RemoveHome);
    if (const std::string failed = Setup(*g_fixture); !failed.empty()) {
        std::fprintf(stderr, "download_lists_fuzz: cannot start: %s\n", failed.c_str());
        RemoveHome();
        __builtin_trap();  // the target cannot run: say so at once rather than fuzz nothing
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = *g_fixture;
    WriteFile(f.input, data, size);
    ReadHotfixList(f);
    ReadPackLists(f);
    ReadMediaList(f);
    ReadApplianceConfigurations(f);
    return 0;
}
