#include "tests/packages/MediaFixture.h"

#include "platform/base/InstanceHome.h"
#include "src/shared/catalog/UpdateTables.h"

namespace packagestest {

MediaTest::MediaTest() {
    platform::base::SetInstanceHome(m_dir.path());
    SetOSTypesInfo();
    QDPackageCache::clearCachedXML(true, true);
}

MediaTest::~MediaTest() {
    QDPackageCache::clearCachedXML(true, true);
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
