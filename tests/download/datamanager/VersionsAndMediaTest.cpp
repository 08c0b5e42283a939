// What the managed domain runs and what the central server holds of install media, read from rows
// the engine's own client wrote and written where the engine's client reads them back: a
// client's version, the installed service packs, the newest service pack offered, the sides and
// media already downloaded, the recording of a media and of its service-pack ids, the base
// folder, the rollout delay and the operations that do nothing; on both engines.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"
#include "tools/samplecache/SampleCache.h"

namespace {

using nPatchDownload::CPatchDataManagerHV;
using nPatchDownload::tRetrievalSide;

constexpr uint32_t kDbError = 0x80000018;

FullVersion Version(int major, int minor, int transaction, int revision, int release = 11,
                    int build = 80) {
    FullVersion v;
    v.Set(FullVersion::eRelease, release);
    v.Set(FullVersion::eBuild, build);
    v.Set(FullVersion::eSPMajor, major);
    v.Set(FullVersion::eSPMinor, minor);
    v.Set(FullVersion::eSPTransactionId, transaction);
    v.Set(FullVersion::eRevision, revision);
    return v;
}

// A media document of one side, as the download engine hands it over (written by hand here).
std::string MediaDocument(int major, int minor, int transaction, int revision, int osId) {
    return "<CacheUpdateInfo><CacheSetup><MediaSet><spVersion><SPVersion spNumber=\"" +
           std::to_string(major) + "\" spMinor=\"" + std::to_string(minor) + "\" transactionId=\"" +
           std::to_string(transaction) + "\" revisionId=\"" + std::to_string(revision) +
           "\" RelId=\"16\"/></spVersion><os><MediaOSInfo osId=\"" + std::to_string(osId) +
           "\"/></os></MediaSet></CacheSetup></CacheUpdateInfo>";
}

class VersionsAndMediaTest : public pdmtest::PatchDataManagerTest {
  protected:
    // A service pack offered for download (PatchSPVersion), written by the engine's client.
    void OfferServicePack(int major, int minor, int transaction, int revision,
                          const std::string& releaseName = "") {
        Cli("INSERT INTO PatchSPVersion (ReleaseId, ReleaseName, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId, IsDownloaded, Flags) VALUES "
            "(16, '" +
            releaseName + "', " + std::to_string(major) + ", " + std::to_string(minor) + ", " +
            std::to_string(transaction) + ", " + std::to_string(revision) + ", 0, 0, '', 0, 0, 3)");
    }
};
UPD_DB_ENGINES(VersionsAndMediaTest);

TEST_P(VersionsAndMediaTest, AClientsVersionAndTheInstalledServicePacks) {
    Cli("INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (6, 1, 16, 24, 1, 'Base', "
        "1, 1, 'SP24a_300_R4_CU3_55'); INSERT INTO APP_ClientProp (clientId, attrName, attrVal) "
        "VALUES (6, 'BinarySetID', '3')");
    FullVersion version;
    ASSERT_EQ(m_manager->queryClientVersion(6, version), 0u);
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatReleaseBuild), "V11B80");
    // The CU number travels, its transaction does not.
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatFolderName), "SP24a_300_R4_CU3_0");
    FullVersion untouched = Version(1, 0, 0, 0);
    EXPECT_EQ(m_manager->queryClientVersion(99, untouched), kDbError);
    EXPECT_EQ(untouched, Version(1, 0, 0, 0));

    std::set<tRetrievalSide> sides;
    ASSERT_EQ(m_manager->GetAllowedSPs(sides), 0u);
    tRetrievalSide expected;
    expected.osId = 3;
    expected.version = Version(24, 1, 300, 4);
    expected.version.Set(FullVersion::eUPNumber, 3);
    expected.version.Set(FullVersion::eUPTransactionId, 55);
    ASSERT_EQ(sides.count(expected), 1u);
    EXPECT_TRUE(m_log.Contains("Side [SP24a_300_R4_CU3_55:"));

    // No installed version at all: no side, and the kept maintenance-release packs go.
    samplecache::SampleOptions o;
    o.root = (home().path() / "lists").string();
    o.kinds = {"downloadlists"};
    o.osIds = {3};
    o.spVersions = {24};
    o.cuPacks = 2;
    samplecache::SampleManifest written;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(o, written, error)) << error;
    FullVersion packsOf = Version(24, 0, 1024, 1);
    ASSERT_EQ(m_manager->GetAllCUPacksList(o.root + "/DownloadLists/MaintenanceReleases.xml",
                                           packsOf, nullptr, nullptr),
              0u);
    ASSERT_EQ(m_manager->CUPackConfig().packs.size(), 2u) << "packs kept before";
    Cli("DELETE FROM SimInstalledPackages");
    sides.clear();
    ASSERT_EQ(m_manager->GetAllowedSPs(sides), 0u);
    EXPECT_TRUE(sides.empty());
    EXPECT_TRUE(m_log.Contains("There is no Available veros"));
    EXPECT_TRUE(m_manager->CUPackConfig().packs.empty());
}

// An installed version whose entry names no operating system ends the reading there: the sides
// found before it are kept, those after it are not read, and the closing line is not written.
// The catalogue never writes such an entry; a procedure of the test's stands in for it.
TEST_P(VersionsAndMediaTest, AnInstalledVersionWithoutOperatingSystemsEndsTheReading) {
    using namespace UpdatePatches;
    SPVersion sp;
    sp.SetInt(SPVersion::kRelId, 16);
    sp.SetInt(SPVersion::kSPNumber, 24);
    sp.SetInt(SPVersion::kSPMinor, 1);
    sp.SetInt(SPVersion::kTransactionId, 300);
    sp.SetInt(SPVersion::kRevisionId, 4);
    UpdatePatches::FullVersion full;
    ASSERT_TRUE(full.SetObject(UpdatePatches::FullVersion::kSPVersion, sp));
    auto entry = [&](std::vector<int> osIds) {
        InstalledVersions e;
        e.SetObject(InstalledVersions::kFullVersion, full);
        for (int os : osIds) {
            OSInfo info;
            info.SetInt(OSInfo::kOsId, os);
            e.AppendObject(InstalledVersions::kOSInfo, info);
        }
        return e;
    };
    InstalledVerOs doc;
    doc.AppendObject(InstalledVerOs::kInstalledVersions, entry({3}));
    doc.AppendObject(InstalledVerOs::kInstalledVersions, entry({}));
    doc.AppendObject(InstalledVerOs::kInstalledVersions, entry({16}));
    std::string xml;
    ASSERT_EQ(doc.serialize(xml), 0);
    namespace db = platform::db;
    const char* const name = "simGetFullVersionAndOSInfo";
    ASSERT_TRUE(db::RegisterDBProcedure(name, db::DBProcedureAccess::ReadOnly,
                                        [xml](db::DBProcedureCall& call) {
                                            call.rows.push_back({db::DBValue::Text(xml)});
                                            return 0;
                                        }));
    struct Restore {
        const char* name;
        ~Restore() {
            db::RegisterDBProcedure(name, db::DBProcedureAccess::ReadOnly,
                                    db::procedures::SimGetFullVersionAndOSInfo);
        }
    } restore{name};

    std::set<tRetrievalSide> sides;
    ASSERT_EQ(m_manager->GetAllowedSPs(sides), 0u);
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_EQ(sides.begin()->osId, 3);
    EXPECT_TRUE(m_log.Contains("No os entries found, exiting"));
    EXPECT_FALSE(m_log.Contains("Successfully retrived installed Releases Information"));
}

TEST_P(VersionsAndMediaTest, TheNewestServicePackOfferedIsReadWithDecimalNumbers) {
    OfferServicePack(24, 1, 300, 4);
    FullVersion current = Version(20, 0, 100, 1);
    FullVersion result;
    ASSERT_EQ(m_manager->GetLatestServicePackOnDownloadCenter(result, current, 0, 1), 0u);
    EXPECT_EQ(result, Version(24, 1, 300, 4));
    EXPECT_TRUE(m_log.Contains("Based on chosen options, SPname retrieved from table: [V11 " +
                               result.formatted_str(FullVersion::eFormatSPAndUpdatePack) + "]"));

    // A release text with a leading zero is decimal 11, not octal 9.
    Cli("DELETE FROM PatchSPVersion");
    OfferServicePack(25, 0, 400, 1, "011.0.0");
    ASSERT_EQ(m_manager->GetLatestServicePackOnDownloadCenter(result, current, 0, 1), 0u);
    EXPECT_EQ(result.Get(FullVersion::eRelease), 11);

    // A number the row does not hold as decimal is refused, and the job learns of it.
    Cli("DELETE FROM PatchSPVersion");
    OfferServicePack(25, 0, 400, 1, "0x11.0.0");
    result = Version(1, 0, 0, 0);
    EXPECT_EQ(m_manager->GetLatestServicePackOnDownloadCenter(result, current, 0, 1), kDbError);
    EXPECT_EQ(result, Version(1, 0, 0, 0));
    EXPECT_EQ(JobError(), 0x440001A3);

    // Nothing newer offered: the current version.
    Cli("DELETE FROM PatchSPVersion");
    ASSERT_EQ(m_manager->GetLatestServicePackOnDownloadCenter(result, current, 0, 1), 0u);
    EXPECT_EQ(result, current);
    // The query failing.
    Cli("DROP TABLE PatchSPVersion");
    EXPECT_EQ(m_manager->GetLatestServicePackOnDownloadCenter(result, current, 0, 1), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to get SPName from PatchSPVersion table for given rules"));
}

TEST_P(VersionsAndMediaTest, TheSidesAndMediaAlreadyDownloaded) {
    Cli("INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
        "IsSPValid, id) VALUES (2, 16, 3, 'SP24a_300_R4', '', 1, 1), (2, 16, 22, 'SP24a_300_R4', "
        "'', 1, 2), (6, 16, 1, 'SP20_100_R1', '', 1, 3)");
    std::set<tRetrievalSide> sides;
    ASSERT_EQ(m_manager->GetSidesAlreadyExistInDB(sides), 0u);
    ASSERT_EQ(sides.size(), 2u);
    for (const tRetrievalSide& side : sides) EXPECT_EQ(side.version, Version(24, 1, 300, 4));
    EXPECT_EQ(sides.begin()->osId, 3);
    EXPECT_EQ(sides.rbegin()->osId, 22);

    // Recorded media, read back by the media queries and by the engine's client.
    ASSERT_EQ(m_manager->UpdateDVDInfoTable(MediaDocument(24, 1, 300, 4, 3), true), 0u);
    EXPECT_EQ(Cli("SELECT M.OSId, S.SPMajor, S.SPMinor, S.TransactionId, S.Revision, M.Status, "
                  "M.Flags FROM PatchMediaInfo M JOIN PatchSPVersion S ON S.id = M.SPVersionId"),
              "3|24|1|300|4|1|0");
    QDPlatformInfo::setNumber("UpdateFlags", "bDownloadPrivateBuild", 1);
    ASSERT_EQ(m_manager->UpdateDVDInfoTable(MediaDocument(24, 1, 300, 5, 3), false), 0u);
    EXPECT_TRUE(
        m_log.Contains("Registry key [UpdateFlags\\bDownloadPrivateBuild] is set to [1], "
                       "allowing downloading private build DVDs."));
    EXPECT_EQ(Cli("SELECT Flag, PrivateBuild FROM PatchDVDInfo ORDER BY id"), "1|0\n0|1");

    FullVersion media = Version(0, 0, 0, 0);
    ASSERT_EQ(m_manager->GetDVDVersionByMaxMediaTransId(3, 300, media), 0u);
    EXPECT_EQ(media, Version(24, 1, 300, 5));
    FullVersion none = Version(0, 0, 0, 0);
    ASSERT_EQ(m_manager->GetDVDVersionByMaxMediaTransId(1, 300, none), 0u);
    EXPECT_EQ(none.Get(FullVersion::eSPMajor), -1);

    FullVersion candidate = Version(24, 1, 0, 0);
    ASSERT_EQ(m_manager->GetLatestDVDForSP("SP24a", candidate), 0u);
    EXPECT_EQ(candidate, Version(24, 1, 300, 5));
    FullVersion unknown = Version(30, 0, 1, 1);
    EXPECT_EQ(m_manager->GetLatestDVDForSP("SP30", unknown), kDbError);
    EXPECT_EQ(unknown, Version(30, 0, 1, 1));

    // A document the database cannot take is reported, and nothing of it is kept.
    EXPECT_EQ(m_manager->UpdateDVDInfoTable("<CacheUpdateInfo><CacheSetup><MediaSet/></CacheSetup>"
                                            "</CacheUpdateInfo>",
                                            true),
              1000u);
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchDVDInfo"), "2");
}

TEST_P(VersionsAndMediaTest, ADownloadedMediasServicePackIdsComeFromBothVersionFiles) {
    samplecache::SampleOptions o;
    o.root = (home().path() / "cache").string();
    o.kinds = {"16"};
    o.osIds = {3, 16};
    o.spVersions = {9};
    samplecache::SampleManifest written;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(o, written, error)) << error;
    std::string spFolder;
    for (const auto& unit : written.units) spFolder = unit.kind == "sp" ? unit.path : spFolder;
    const std::string windows = o.root + "/" + spFolder + "/Windows/version.txt";
    const std::string unix = o.root + "/" + spFolder + "/Unix/version";

    FullVersion info = Version(9, 0, 0, 0);
    info.Set(FullVersion::eUPNumber, 6);
    int windowsId = -1, unixId = -1;
    ASSERT_EQ(m_manager->UpdateSPVersionInfo(windows, unix, info, windowsId, unixId, false), 0u);
    EXPECT_EQ(info.formatted_str(FullVersion::eFormatFolderName),
              spFolder.substr(spFolder.rfind('/') + 1) + "_CU6_0");
    EXPECT_EQ(windowsId, unixId);
    EXPECT_EQ(Cli("SELECT id, SPMajor, TransactionId FROM PatchSPVersion"),
              std::to_string(windowsId) + "|9|" + info.GetStr(FullVersion::eSPTransactionId));

    // The files disagreeing with the information file.
    FullVersion other = Version(10, 0, 0, 0);
    EXPECT_EQ(m_manager->UpdateSPVersionInfo(windows, unix, other, windowsId, unixId, false),
              0x8000001Bu);
    // A version file missing, either one: no ids, and no success.
    for (const auto& [w, u] : {std::pair{windows, unix + ".gone"}, {windows + ".gone", unix}}) {
        FullVersion again = Version(9, 0, 0, 0);
        int wId = -1, uId = -1;
        EXPECT_EQ(m_manager->UpdateSPVersionInfo(w, u, again, wId, uId, false), 0x80000010u);
        EXPECT_EQ(wId, -1);
        EXPECT_EQ(uId, -1);
        EXPECT_EQ(again, Version(9, 0, 0, 0));
    }
    // The service-pack query failing.
    Cli("DROP TABLE PatchSPVersion");
    FullVersion again = Version(9, 0, 0, 0);
    EXPECT_EQ(m_manager->UpdateSPVersionInfo(windows, unix, again, windowsId, unixId, false),
              kDbError);
    EXPECT_TRUE(m_log.Contains("Failed to get SP version Id using [SP9_"));
}

TEST_P(VersionsAndMediaTest, TheBaseFolderAndTheRolloutDelay) {
    std::string folder = "before";
    EXPECT_EQ(m_manager->GetBaseFolder(folder), 1000u);
    EXPECT_EQ(folder, "before");
    EXPECT_TRUE(m_log.Contains("Failed to get install directory with error code [1000]"));
    Cli("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
        "Directory', '/opt/hv')");
    ASSERT_EQ(m_manager->GetBaseFolder(folder), 0u);
    EXPECT_EQ(folder, "/opt/hv/Base");

    // The GUID "0123456789abcdef": its characters add up to 1122, 42 modulo 60.
    EvDebug log;
    struct Case {
        int days;
        int expected;
    };
    for (const Case& c : {Case{-1, 42}, Case{10, 52}}) {
        int days = c.days;
        EXPECT_EQ(CPatchDataManagerHV::GetSPAdditionalDelayDays(log, days), 0);
        EXPECT_EQ(days, c.expected);
    }
    Cli("UPDATE APP_Client SET GUID = NULL WHERE id = 2");
    int days = 10;
    EXPECT_EQ(CPatchDataManagerHV::GetSPAdditionalDelayDays(log, days), 0);
    EXPECT_EQ(days, 13);
    // A GUID whose digest is below 2 adds 2 days: "<<" is 60 + 60, 0 modulo 60; an empty GUID
    // is a GUID read (digest 0), not a missing one.
    for (const char* guid : {"<<", ""}) {
        SCOPED_TRACE(guid);
        Cli("UPDATE APP_Client SET GUID = '" + std::string(guid) + "' WHERE id = 2");
        days = -1;
        EXPECT_EQ(CPatchDataManagerHV::GetSPAdditionalDelayDays(log, days), 0);
        EXPECT_EQ(days, 2);
    }
    // The parameter set, whatever it holds: no delay.
    Cli("INSERT INTO VtGlobalParam (name, value) VALUES ('PatchSPAdditionalDelayDays', 'x')");
    days = 10;
    EXPECT_EQ(CPatchDataManagerHV::GetSPAdditionalDelayDays(log, days), 0);
    EXPECT_EQ(days, 0);
}

TEST_P(VersionsAndMediaTest, WhatTheCentralServerDoesNotNeedChangesNothing) {
    std::string text = "kept";
    EXPECT_EQ(m_manager->StoreDVDInfo(text), 0u);
    EXPECT_EQ(text, "kept");
    FullVersion version = Version(9, 0, 1, 1);
    EXPECT_EQ(m_manager->GetCurrentActiveCacheVersion(version), 0u);
    EXPECT_EQ(version, Version(9, 0, 1, 1));
    std::set<std::string> a{"x"}, b;
    m_manager->SetWinMediaFilesToDel(a, b);
    EXPECT_EQ(a, std::set<std::string>{"x"});
    EXPECT_TRUE(b.empty());
    UpdatePatches::ApplianceFilesInfo files;
    m_manager->GetUnixApplFiles(&files);
    m_manager->GetUnixApplFiles(nullptr);
    EXPECT_FALSE(files.isSet(UpdatePatches::ApplianceFilesInfo::kFiles));
}

}  // namespace
