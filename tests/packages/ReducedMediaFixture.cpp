/*
 * Generates release trees on disk for the reduced package and update tests, and prepares the
 * process-wide tables and media lister they depend on. The base fixture sets the instance home
 * first, then the constructor here fills the release table and registers the lister. A
 * media-layout release takes two steps, since the sample install media go into the service-pack
 * folder that the cache generator has just created. Failures are recorded as test failures and the
 * helpers still return.
 */
#include "tests/packages/ReducedMediaFixture.h"

#include "src/cache/requests/MediaFileSource.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "tests/support/Process.h"
#include "tools/samplecache/SampleCache.h"

namespace packagestest {

// The update cache lists install media through the package cache's computation, which the
// shared library hands in when it loads; these tests link the static libraries and hand it in.
ReducedMediaTest::ReducedMediaTest() {
    ClearReleasesSupported();
    SetReleasesSupportedOnClient();
    upd::cache::SetMediaFileLister(&ComputeQDMedia);
}

// Runs before the base destructor, so the lister is withdrawn while the instance home is still
// set.
ReducedMediaTest::~ReducedMediaTest() {
    upd::cache::SetMediaFileLister(nullptr);
}

ReleaseMedia ReducedMediaTest::WriteRelease(const std::string& name, int updatesPerOS,
                                            int cuPacks) {
    samplecache::SampleOptions options;
    options.root = (m_dir / name).string();
    options.kinds = {"16"};
    options.newReleaseId = 16;
    options.osIds = {3, 16};
    options.spVersions = {10};
    options.updatesPerOS = updatesPerOS;
    options.cuPacks = cuPacks;
    samplecache::SampleManifest manifest;
    std::string error;
    EXPECT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    ReleaseMedia media;
    // The first "sp" unit is taken; its path is relative to the generated root.
    for (const samplecache::ManifestUnit& unit : manifest.units) {
        if (unit.kind == "sp") {
            media.spFolder = options.root + "/" + unit.path;
            break;
        }
    }
    EXPECT_FALSE(media.spFolder.empty());
    samplemedia::SampleMediaOptions mediaOptions;
    // Matches the OS id 16 generated above, so the Unix media and the updates describe the same
    // platform.
    mediaOptions.unixOsId = 16;
    mediaOptions.unixBsId = 16;
    samplemedia::SampleMediaManifest written;
    EXPECT_TRUE(samplemedia::WriteSampleMedia(media.spFolder, mediaOptions, written, error))
        << error;
    media.windowsRoot = written.windowsRoot;
    media.unixRoot = written.unixRoot;
    media.unixPlatform = written.unixPlatform;
    return media;
}

std::string ReducedMediaTest::WriteInstallMapRelease(const std::string& name,
                                                     samplecache::SampleOptions options) {
    // The options are a copy, so a caller can change one field and reuse its own for a second
    // release.
    options.root = (m_dir / name).string();
    options.kinds = {"15"};
    options.installMaps = true;
    samplecache::SampleManifest manifest;
    std::string error;
    EXPECT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    return options.root + "/QDUpdates/10.0.0";
}

std::string Shell(const std::string& command) {
    const testsupport::CommandResult r = testsupport::RunShell(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    // Partial output of a failed command is dropped.
    return r.exitCode == 0 ? r.output : std::string();
}

}  // namespace packagestest
