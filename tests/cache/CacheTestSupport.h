// Set-up shared by the update-cache tests: the process-wide tables, an instance home, and sample
// caches written by the generator.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/base/InstanceHome.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/support/TempDir.h"
#include "tools/samplecache/SampleCache.h"

namespace cachetest {

// Fills the release table with these ids, newest first ("<id - 5>.0.0").
inline void SetReleases(std::initializer_list<int> ids) {
    SetOSTypesInfo();
    SetUpdateTypesInfo();
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    ClearReleasesSupported();
    int i = 0;
    for (int id : ids) {
        ReleasesSupported[i++] = TK_ReleaseInfo{std::to_string(id - 5) + ".0.0", id};
    }
}

// A test with its own home and cache folder, and the releases 16, 15, 14.
class CacheTest : public ::testing::Test {
  protected:
    CacheTest() {
        platform::base::SetInstanceHome(m_home.path());
        SetReleases({16, 15, 14});
    }
    ~CacheTest() override { platform::base::SetInstanceHome({}); }

    std::string Cache() const { return m_dir.str() + "/cache"; }
    // Writes a sample cache into Cache() and returns its manifest.
    samplecache::SampleManifest Generate(samplecache::SampleOptions options) {
        options.root = Cache();
        samplecache::SampleManifest manifest;
        std::string error;
        EXPECT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
        return manifest;
    }

    testsupport::TempDir m_home;
    testsupport::TempDir m_dir;
};

}  // namespace cachetest
