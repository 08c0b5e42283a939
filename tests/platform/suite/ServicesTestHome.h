// A temporary instance home for one test of the suite services.
#pragma once

#include <filesystem>

#include "platform/base/InstanceHome.h"
#include "tests/support/TempDir.h"

namespace suitetest {

// Makes a temporary folder the instance home while the object lives: certs is created before the
// home is set, and the home is cleared before m_dir is destroyed. Copying is deleted because a
// copy's destructor would clear the home still in use.
class TestHome {
  public:
    TestHome() {
        std::filesystem::create_directories(m_dir.path() / "certs");
        platform::base::SetInstanceHome(m_dir.path());
    }
    ~TestHome() { platform::base::SetInstanceHome({}); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_dir.path() / name; }

  private:
    testsupport::TempDir m_dir;
};

}  // namespace suitetest
