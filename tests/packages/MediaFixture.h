// A test's own instance home and sample install media, written by the media generator.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "src/packages/QDPackageCache.h"
#include "tests/support/TempDir.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace packagestest {

class MediaTest : public ::testing::Test {
  protected:
    MediaTest();
    ~MediaTest() override;

    // Writes media below <temp>/<name>; fails the test when it cannot.
    samplemedia::SampleMediaManifest WriteMedia(
        const std::string& name, const samplemedia::SampleMediaOptions& options = {});

    testsupport::TempDir m_dir;
};

}  // namespace packagestest
