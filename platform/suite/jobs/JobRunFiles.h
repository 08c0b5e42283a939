// Small per-job files below "<home>/run/jobs": how one process tells another about a running job
// (a stop request, the published progress).
#pragma once

#include <filesystem>
#include <string>

namespace platform::jobs {

// "<home>/run/jobs/<jobId><suffix>"; empty when no home is set.
std::filesystem::path JobFile(long long jobId, const char* suffix);
// Writes the text through a temporary file and a rename; false when it cannot.
bool WriteJobFile(const std::filesystem::path& file, const std::string& text);

}  // namespace platform::jobs
