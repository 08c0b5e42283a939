// Transfer and delta lists of remote-cache syncs and the valid sides of a sync reply. The lists
// are read back from the job registries as the copying code reads them; each test uses job ids
// of its own (the registries are process-wide).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/jobs/JobRegistries.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

using UpdatePatches::ApplianceFilesInfo;
using UpdatePatches::BinaryV11;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;

constexpr int kWin = 3;     // a Windows OS id
constexpr int kLinux = 16;  // a Unix OS id

FilesForOS OS(int osId, const std::vector<std::string>& media) {
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, osId);
    std::vector<BinaryV11> files;
    for (const std::string& path : media) {
        BinaryV11 file;
        file.SetString(BinaryV11::kPath, path);
        file.SetString(BinaryV11::kName, path);
        files.push_back(file);
    }
    os.SetObjectList(FilesForOS::kMediaFiles, files);
    return os;
}

FilesForRel Rel(int sp, long long txn, const std::string& folder, std::vector<FilesForOS> oses) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, 16);
    UpdatePatches::SPVersion version;
    version.SetInt(UpdatePatches::SPVersion::kSPNumber, sp);
    version.SetInt(UpdatePatches::SPVersion::kTransactionId, txn);
    version.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
    rel.SetObject(FilesForRel::kSPVersion, version);
    rel.SetString(FilesForRel::kSPFolderName, folder);
    rel.SetObjectList(FilesForRel::kFilesForOS, oses);
    return rel;
}

FullVersion Version(int sp, long long txn) {
    return FullVersion(_SPVersion(sp, 0, txn, 1));
}

LocalAndRemClientDetails Details(long long job, int clientId, const std::string& name) {
    LocalAndRemClientDetails details;
    details.m_jobId = static_cast<uint64_t>(job);
    details.m_remoteClientId = clientId;
    details.m_remoteHostName = name;
    return details;
}

// The transfer list of a side as "name=kind" texts; empty with `found` false when none.
std::vector<std::string> Transfer(int clientId, long long job, const std::string& name,
                                  const FullVersion& version, int osId, bool* found = nullptr) {
    nPatchDownload::RCSyncSide side;
    side.name = name;
    side.version = version;
    side.osId = osId;
    std::list<fileNode> list;
    const bool ok = GetTransferList(clientId, job, side, list);
    if (found != nullptr) {
        *found = ok;
    }
    std::vector<std::string> out;
    for (const fileNode& n : list) {
        out.push_back(n.fileName + "=" + std::to_string(n.type));
    }
    return out;
}

std::vector<std::string> Names(const std::shared_ptr<std::list<fileNode>>& list) {
    std::vector<std::string> out;
    if (list) {
        for (const fileNode& n : *list) {
            out.push_back(n.fileName);
        }
    }
    return out;
}

class SyncLists : public cachetest::CacheTest {
  protected:
    QDUpdateCache m_cache{42, true};
};

// Two remote caches; the first carries three sides (SP10 Windows, SP10 Linux, SP9 Windows), the
// second one side. Shared files are marked in every side that carries them and named once per
// version and family in the delta lists; nothing of one cache's lists leaks into the other's.
TEST_F(SyncLists, ThreeSidesOfTwoCaches) {
    const long long job = 27001;
    std::vector<FilesForRel> first{
        Rel(10, 500, "SP10_500_R1",
            {OS(kWin, {"Windows/a.dll", "Windows/common.dll", "shared.txt"}),
             OS(kLinux, {"Unix/a.so", "shared.txt", "Unix/b.so"})}),
        Rel(9, 400, "SP9_400_R1", {OS(kWin, {"Windows/common.dll", "Windows/old.dll"})}),
    };
    LocalAndRemClientDetails cacheA = Details(job, 61, "cacheA");
    ASSERT_TRUE(m_cache.CalculateDeltaFilesList(&first, &cacheA));

    std::vector<FilesForRel> second{Rel(10, 500, "SP10_500_R1", {OS(kWin, {"Windows/a.dll"})})};
    LocalAndRemClientDetails cacheB = Details(job, 62, "cacheB");
    ASSERT_TRUE(m_cache.CalculateDeltaFilesList(&second, &cacheB));

    const FullVersion sp10 = Version(10, 500);
    const FullVersion sp9 = Version(9, 400);
    // "shared.txt" is seen second on the Linux side: only the Unix delta list of SP10 names it,
    // so the Windows side's first occurrence keeps kind 0.
    EXPECT_EQ(
        Transfer(61, job, "cacheA", sp10, kWin),
        (std::vector<std::string>{"Windows/a.dll=0", "Windows/common.dll=0", "shared.txt=0"}));
    EXPECT_EQ(Transfer(61, job, "cacheA", sp10, kLinux),
              (std::vector<std::string>{"Unix/a.so=0", "shared.txt=1", "Unix/b.so=0"}));
    // "Windows/common.dll" is seen again under SP9: SP9's Windows delta list names it, and the
    // SP9 side marks it; the SP10 side does not, its own delta list does not name it.
    EXPECT_EQ(Transfer(61, job, "cacheA", sp9, kWin),
              (std::vector<std::string>{"Windows/common.dll=1", "Windows/old.dll=0"}));

    EXPECT_EQ(Names(GetDeltaList(61, sp10, kLinux, job)), std::vector<std::string>{"shared.txt"});
    EXPECT_TRUE(Names(GetDeltaList(61, sp10, kWin, job)).empty());
    EXPECT_EQ(Names(GetDeltaList(61, sp9, kWin, job)),
              std::vector<std::string>{"Windows/common.dll"});
    EXPECT_TRUE(Names(GetDeltaList(61, sp9, kLinux, job)).empty());

    // The second cache: its own single side, nothing shared, no side of the first cache.
    EXPECT_EQ(Transfer(62, job, "cacheB", sp10, kWin), std::vector<std::string>{"Windows/a.dll=0"});
    EXPECT_TRUE(Names(GetDeltaList(62, sp10, kWin, job)).empty());
    EXPECT_EQ(GetDeltaList(62, sp9, kWin, job), nullptr);  // no list for a version not sent
    bool found = true;
    Transfer(62, job, "cacheA", sp10, kLinux, &found);
    EXPECT_FALSE(found);
    Transfer(61, job, "cacheB", sp10, kWin, &found);
    EXPECT_FALSE(found);
    ClearCachedBaselineList(job);
}

// Within one version: repeated names stay in the transfer list, the delta list names each once;
// two OS entries of one id feed one side; an OS entry without media files still gets its side;
// two entries of an equal version share the delta list, each adding its own lock.
TEST_F(SyncLists, OccurrencesSidesAndLocks) {
    const long long job = 27002;
    std::vector<FilesForRel> files{
        Rel(10, 500, "SP10_500_R1",
            {OS(kWin, {"x.dll", "x.dll"}), OS(kWin, {"y.dll", "x.dll"}), OS(kLinux, {})}),
        Rel(10, 500, "SP10_500_R1", {OS(kWin, {"y.dll"})}),
    };
    LocalAndRemClientDetails details = Details(job, 63, "cacheC");
    ASSERT_TRUE(m_cache.CalculateDeltaFilesList(&files, &details));

    const FullVersion sp10 = Version(10, 500);
    EXPECT_EQ(Transfer(63, job, "cacheC", sp10, kWin),
              (std::vector<std::string>{"x.dll=1", "x.dll=1", "y.dll=1", "x.dll=1", "y.dll=1"}));
    bool found = false;
    EXPECT_TRUE(Transfer(63, job, "cacheC", sp10, kLinux, &found).empty());
    EXPECT_TRUE(found);

    const auto delta = GetDeltaList(63, sp10, kWin, job);
    ASSERT_NE(delta, nullptr);
    ASSERT_EQ(Names(delta), (std::vector<std::string>{"x.dll", "y.dll"}));
    // x.dll was repeated within the first entry, y.dll by the second: different lock objects.
    EXPECT_NE(delta->front().value, 0);
    EXPECT_NE(delta->front().value, delta->back().value);

    // The locks outlive the registry's lists for as long as the copy lives: replacing the lists
    // leaves the handles of the copy usable (AddressSanitizer would report a freed object).
    std::vector<FilesForRel> none;
    ASSERT_TRUE(m_cache.CalculateDeltaFilesList(&none, &details));
    EXPECT_EQ(GetDeltaList(63, sp10, kWin, job), nullptr);
    Transfer(63, job, "cacheC", sp10, kWin, &found);
    EXPECT_FALSE(found);  // the empty call replaced the transfer lists too
    for (const fileNode& entry : *delta) {
        auto* lock = reinterpret_cast<QdCriticalSection*>(static_cast<intptr_t>(entry.value));
        EXPECT_TRUE(lock->enter(false));
        EXPECT_TRUE(lock->leave());
    }
    ClearCachedBaselineList(job);
}

TEST_F(SyncLists, TransferListsAreLoggedAtLevelTen) {
    platform::log::LogCapture log{10};
    const long long job = 27003;
    std::vector<FilesForRel> files{Rel(10, 500, "SP10_500_R1", {OS(kWin, {"x.dll"})})};
    LocalAndRemClientDetails details = Details(job, 64, "cacheD");
    ASSERT_TRUE(m_cache.CalculateDeltaFilesList(&files, &details));
    EXPECT_TRUE(log.Contains("Transfer list for cacheD ["));
    EXPECT_TRUE(log.Contains("1. x.dll = 0"));
    EXPECT_FALSE(m_cache.CalculateDeltaFilesList(&files, nullptr));
    ClearCachedBaselineList(job);
}

std::vector<std::string> ValidSides(const CacheSyncRsp& reply) {
    std::vector<FilesForRel> rels;
    reply.GetObjectList(CacheSyncRsp::kValidSides, rels);
    std::vector<std::string> out;
    for (const FilesForRel& rel : rels) {
        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            out.push_back(rel.GetStringOr(FilesForRel::kSPFolderName) + ":" +
                          std::to_string(os.GetIntOr(FilesForOS::kOsId, 0)));
        }
        EXPECT_TRUE(rel.isSet(FilesForRel::kSPVersion));
    }
    return out;
}

TEST_F(SyncLists, ValidSidesAreThoseWithNothingPending) {
    std::vector<FilesForRel> sides{
        Rel(10, 500, "SP10_500_R1", {OS(kWin, {}), OS(kLinux, {}), OS(1, {})}),
        Rel(9, 400, "SP9_400_R1", {OS(kWin, {})}),
    };
    // Pending: Windows of SP10 (to send), Linux of SP10 with an empty media list, and the SP9
    // Windows side under another folder name (so it does not count).
    std::vector<FilesForRel> toSend{Rel(10, 500, "SP10_500_R1", {OS(kWin, {"a.dll"})})};
    std::vector<FilesForRel> toDelete{Rel(10, 500, "SP10_500_R1", {OS(kLinux, {})}),
                                      Rel(9, 400, "SP9_400_R2", {OS(kWin, {"b.dll"})}),
                                      Rel(10, 500, "SP10_500_R1", {OS(1, {"c.dll"})})};
    ApplianceFilesInfo someFiles;
    File file;
    file.SetString(File::kName, "Unix/x.rpm");
    someFiles.SetObjectList(ApplianceFilesInfo::kFiles, std::vector<File>{file});
    std::map<UpdatePatches::QDApplianceMainOSType, ApplianceFilesInfo> sendAppliance{
        {UpdatePatches::QDAPPLIANCE_UNIX, someFiles}};
    std::map<UpdatePatches::QDApplianceMainOSType, ApplianceFilesInfo> deleteAppliance{
        {UpdatePatches::QDAPPLIANCE_MSSQL, ApplianceFilesInfo{}}};
    auto applianceOS = [](const std::string& name, int type) {
        QDApplianceOSInfo os;
        os.SetString(QDApplianceOSInfo::kName, name);
        os.SetInt(QDApplianceOSInfo::kType, type);
        return os;
    };
    QDApplianceOSInfoList osList;
    osList.SetObjectList(
        QDApplianceOSInfoList::kOSInfoList,
        std::vector<QDApplianceOSInfo>{applianceOS("RHEL", 0), applianceOS("SQL2019", 1),
                                       applianceOS("Win2022", 2)});
    LocalAndRemClientDetails details = Details(27004, 65, "cacheE");
    details.m_applianceOSList = &osList;

    CacheSyncRsp reply;
    ASSERT_TRUE(m_cache.SetValidSides(&toSend, &sides, &toDelete, &sendAppliance, &deleteAppliance,
                                      &details, &reply));
    EXPECT_EQ(ValidSides(reply), (std::vector<std::string>{"SP10_500_R1:16", "SP9_400_R1:3"}));
    const CNMessageBase* valid = reply.GetObject(CacheSyncRsp::kApplianceOSList);
    ASSERT_NE(valid, nullptr);
    std::vector<QDApplianceOSInfo> oses;
    valid->GetObjectList(QDApplianceOSInfoList::kOSInfoList, oses);
    ASSERT_EQ(oses.size(), 2u);
    EXPECT_EQ(oses[0].GetStringOr(QDApplianceOSInfo::kName), "SQL2019");
    EXPECT_EQ(oses[1].GetStringOr(QDApplianceOSInfo::kName), "Win2022");
}

// Nothing valid, or no appliance list attached: the reply's fields stay as they were.
TEST_F(SyncLists, NothingValidLeavesTheReplyUntouched) {
    std::vector<FilesForRel> sides{Rel(10, 500, "SP10_500_R1", {OS(kWin, {})})};
    std::vector<FilesForRel> pending{Rel(10, 500, "SP10_500_R1", {OS(kWin, {"a.dll"})})};
    LocalAndRemClientDetails details = Details(27005, 66, "cacheF");  // no appliance list
    CacheSyncRsp reply;
    ASSERT_TRUE(
        m_cache.SetValidSides(&pending, &sides, nullptr, nullptr, nullptr, &details, &reply));
    EXPECT_FALSE(reply.isSet(CacheSyncRsp::kValidSides));
    EXPECT_FALSE(reply.isSet(CacheSyncRsp::kApplianceOSList));
    EXPECT_FALSE(
        m_cache.SetValidSides(&pending, &sides, nullptr, nullptr, nullptr, &details, nullptr));
}

}  // namespace
