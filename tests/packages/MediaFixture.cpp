#include "tests/packages/MediaFixture.h"

#include "platform/base/InstanceHome.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "src/shared/catalog/UpdateTables.h"

namespace packagestest {

MediaTest::MediaTest() {
    platform::base::SetInstanceHome(m_dir.path());
    SetOSTypesInfo();
    QDPackageCache::clearCachedXML(true, true);
}

MediaTest::~MediaTest() {
    QDPackageCache::clearCachedXML(true, true);
    // The home's database goes with the folder: its pooled connections are closed first, so that
    // none is left open on removed files for the cases after this one in the same process.
    platform::db::DBConnectionPool::Instance().DisconnectAll();
    platform::base::SetInstanceHome({});
}

samplemedia::SampleMediaManifest MediaTest::WriteMedia(
    const std::string& name, const samplemedia::SampleMediaOptions& options) {
    samplemedia::SampleMediaManifest manifest;
    std::string error;
    EXPECT_TRUE(samplemedia::WriteSampleMedia((m_dir / name).string(), options, manifest, error))
        << error;
    return manifest;
}

}  // namespace packagestest
