// A temporary instance home for one test of the shared types, with a log capture at the most
// detailed level so that tests can assert the lines the code writes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "tests/support/TempDir.h"

namespace sharedtest {

class TestHome {
  public:
    TestHome() { platform::base::SetInstanceHome(m_dir.path()); }
    ~TestHome() { platform::base::SetInstanceHome({}); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::string str() const { return m_dir.str(); }
    platform::log::LogCapture& log() { return m_log; }

  private:
    testsupport::TempDir m_dir;
    platform::log::LogCapture m_log{10};
};

}  // namespace sharedtest
