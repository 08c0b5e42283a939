// A temporary instance home for one log test, with the level setting cleared afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogLevel.h"
#include "tests/support/TempDir.h"

namespace logtest {

// Points the instance home at a temporary directory for as long as the object lives, then resets
// the home and puts the debug level back to -1, so one test's settings don't carry into the next.
class TestHome {
  public:
    TestHome() { platform::base::SetInstanceHome(m_dir.path()); }
    ~TestHome() {
        platform::base::SetInstanceHome({});
        platform::log::SetDebugLevel(-1);
    }
    std::filesystem::path Log(const std::string& name) const {
        return m_dir.path() / "Log Files" / (name + ".log");
    }
    const std::filesystem::path& path() const { return m_dir.path(); }

  private:
    testsupport::TempDir m_dir;
};

// A final line without a newline still counts and empty lines are kept: "a\n\nb" gives "a", "" and
// "b".
inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::string text = testsupport::ReadFile(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace logtest
