// A temporary instance home for one settings test.
#pragma once

#include "platform/base/InstanceHome.h"
#include "platform/log/LogLevel.h"
#include "tests/support/TempDir.h"

namespace settingstest {

// Makes a temporary folder the instance home while the object lives. The destructor clears the
// home and sets the debug level back to -1, so a test's settings do not carry over to the next.
class TestHome {
  public:
    TestHome() { platform::base::SetInstanceHome(m_dir.path()); }
    ~TestHome() {
        platform::base::SetInstanceHome({});
        platform::log::SetDebugLevel(-1);
    }
    std::filesystem::path Settings() const { return m_dir.path() / "settings.ini"; }
    const std::filesystem::path& path() const { return m_dir.path(); }

  private:
    testsupport::TempDir m_dir;
};

}  // namespace settingstest
