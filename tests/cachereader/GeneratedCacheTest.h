// A home whose central cache is written by the sample generator, and the versions the generator
// says it wrote, for the tests of the cache's versions and contents. The new download model (and
// with it the server's folder-structure reader) is on unless a test turns it off before it makes
// its server.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/server/ServerSettings.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tools/samplecache/SampleCache.h"

namespace layouttest {

namespace fs = std::filesystem;

class GeneratedCacheTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        // Releases 16, 15 and 14, the central server as client 2 of release 16.
        SeedFixture();
        SetReleaseRowSourceFactory(&MakeReleaseRowSource);
        ClearReleasesSupported();
        SetOSTypesInfo();
        upd::server::ForgetNewDownloadDecision();
        m_cache = home().path() / "SoftwareCache";
        fs::create_directories(m_cache);
        UseNewDownload(true);
        QDGlobalParam::set(QDGlobalParam::kPatchDirectory, m_cache.string());
    }
    void TearDown() override {
        upd::server::ForgetNewDownloadDecision();
        ClearReleasesSupported();
        DbEngineTest::TearDown();
    }

    static void UseNewDownload(bool on) {
        QDGlobalParam::set(QDGlobalParam::kUseNewDownload, on ? "1" : "0");
        upd::server::ForgetNewDownloadDecision();
    }

    // Small caches: two binaries of 32 bytes per unit.
    samplecache::SampleOptions Options(std::vector<std::string> kinds) const {
        samplecache::SampleOptions o;
        o.root = m_cache.string();
        o.kinds = std::move(kinds);
        o.osIds = {1, 3, 16};
        o.spVersions = {9, 10};
        o.updatesPerOS = 2;
        o.spUpdatesPerOS = 1;
        o.filesPerUpdate = 2;
        o.fileSize = 32;
        o.cuPacks = 0;
        return o;
    }
    void Generate(const samplecache::SampleOptions& o) {
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m_manifest, error)) << error;
    }

    // The version a generated version file of release id 16 names ("SP<v>_<txn>_R<rev>"), as
    // read with the new download model (release and build included); with a pack number
    // (0: none).
    static FullVersion Written(const std::string& spFolderName, int pack, bool withRelease = true) {
        _SPVersion sp(spFolderName);
        if (withRelease) {
            sp.setReleaseVersion(11);
            sp.setBuildNumber(80);
        }
        return pack != 0 ? FullVersion(sp, _UPVersion(pack, 0, "")) : FullVersion(sp);
    }
    // The service-pack folder names the generator wrote for an OS, in the order written.
    std::vector<std::string> ServicePacks(int releaseId, int osId) const {
        return m_manifest.Names("sp", releaseId, osId);
    }
    // The pack numbers the generator wrote for an OS and service pack ("CU<n>").
    std::vector<int> Packs(int releaseId, int osId, const std::string& sp) const {
        std::vector<int> numbers;
        for (const auto& unit : m_manifest.units) {
            if (unit.kind == "cu" && unit.releaseId == releaseId && unit.osId == osId &&
                unit.sp == sp)
                numbers.push_back(std::stoi(unit.name.substr(2)));
        }
        return numbers;
    }
    // The loose updates of an OS as an additional-updates text, whole or cut after the last "_",
    // in the given order.
    static std::string UpdateText(std::vector<std::string> names, bool whole) {
        std::string text;
        for (const std::string& name : names)
            text += (whole ? name : name.substr(name.rfind('_') + 1)) + ",";
        return text;
    }
    // The loose updates the generator wrote beside one service pack of the side-by-side layout.
    std::vector<std::string> LooseUpdates(int releaseId, int osId,
                                          const std::string& spFolderName) const {
        std::vector<std::string> names;
        for (const auto& unit : m_manifest.units) {
            if (unit.kind == "update" && unit.releaseId == releaseId && unit.osId == osId &&
                unit.path.find("/" + spFolderName + "/") != std::string::npos)
                names.push_back(unit.name);
        }
        return names;
    }
    fs::path SPFolder(const std::string& spFolderName) const {
        return m_cache / "QDMedia" / "11.0.0" / spFolderName;
    }

    static std::vector<FullVersion> Sorted(std::vector<FullVersion> versions) {
        std::sort(versions.begin(), versions.end());
        return versions;
    }

    fs::path m_cache;
    samplecache::SampleManifest m_manifest;
    platform::log::LogCapture m_log{10};
};

}  // namespace layouttest
