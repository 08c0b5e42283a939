/*
 * Builds the paths of per-job files and replaces such a file by a rename, so that a process
 * polling it sees the old text or the new one, not half of it.
 */
#include "platform/suite/jobs/JobRunFiles.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "platform/base/InstanceHome.h"

namespace platform::jobs {

std::filesystem::path JobFile(long long jobId, const char* suffix) {
    const auto home = platform::base::InstanceHome();
    if (home.empty())
        return {};
    return home / "run" / "jobs" / (std::to_string(jobId) + suffix);
}

bool WriteJobFile(const std::filesystem::path& file, const std::string& text) {
    if (file.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return false;
    // The temporary lies beside the target because a rename cannot cross file systems; the process
    // id keeps two processes off each other's temporary.
    const auto temp = file.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec)
        std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace platform::jobs
