// The peer program's commands. Each takes its own arguments (after the command name) and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace peer {

int RunPing(const std::vector<std::string>& args);
int RunSend(const std::vector<std::string>& args);
int RunServe(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);
int RunCacheRequest(const std::vector<std::string>& args);
int RunAsk(const std::vector<std::string>& args);

}  // namespace peer
