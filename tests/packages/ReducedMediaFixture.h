// Generated release media for the reduced package and update tests: a media-layout release
// written by the sample-cache generator (payloads, loose updates, update packs, installer files)
// with the sample install media (package and binary descriptions) in its service-pack folder.
#pragma once

#include <string>

#include "tests/packages/MediaFixture.h"
#include "tools/samplecache/SampleCache.h"

namespace packagestest {

struct ReleaseMedia {
    std::string spFolder;     // .../QDMedia/<release>/SP<v>_<txn>_R<rev>
    std::string windowsRoot;  // spFolder + "/Windows"
    std::string unixRoot;     // spFolder + "/Unix"
    std::string unixPlatform;
};

class ReducedMediaTest : public MediaTest {
  protected:
    ReducedMediaTest();
    ~ReducedMediaTest() override;
    // Writes release 16 for OS ids 3 and 16 below <temp>/<name>; fails the test when it cannot.
    ReleaseMedia WriteRelease(const std::string& name, int updatesPerOS, int cuPacks);
    // Writes release 15 of the install-map layout (kind "15" with install maps) with `options`
    // below <temp>/<name> and returns its release folder, <temp>/<name>/QDUpdates/10.0.0.
    std::string WriteInstallMapRelease(const std::string& name, samplecache::SampleOptions options);
};

// Runs a shell command; its standard output, or "" with a test failure when it exits non-zero.
std::string Shell(const std::string& command);

}  // namespace packagestest
