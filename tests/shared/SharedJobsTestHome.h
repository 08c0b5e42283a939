// A temporary instance home for one test, with a log capture at the most detailed level so that
// tests can assert the lines the code writes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "tests/support/TempDir.h"

namespace sharedjobstest {

class TestHome {
  public:
    TestHome() { platform::SetInstanceHome(m_dir.path()); }
    ~TestHome() { platform::SetInstanceHome({}); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::string str() const { return m_dir.str(); }
    platform::LogCapture& log() { return m_log; }

  private:
    testsupport::TempDir m_dir;
    platform::LogCapture m_log{10};
};

}  // namespace sharedjobstest
