// The host program's commands. Each takes its own arguments (after the command name) and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace host {

int RunInit(const std::vector<std::string>& args);
int RunServe(const std::vector<std::string>& args);
int RunCert(const std::vector<std::string>& args);
int RunEvents(const std::vector<std::string>& args);
int RunStatus(const std::vector<std::string>& args);
int RunClient(const std::vector<std::string>& args);
int RunAgent(const std::vector<std::string>& args);
int RunAgentBaseline(const std::vector<std::string>& args);
int RunAgentSync(const std::vector<std::string>& args);
int RunAgentDownloadItself(const std::vector<std::string>& args);
// "test", "delete" or "remove" and the arguments after it.
int RunAgentCacheOperation(const std::string& verb, const std::vector<std::string>& args);
int RunClientShow(const std::vector<std::string>& args);
int RunSyncCache(const std::vector<std::string>& args);
int RunCacheCompare(const std::vector<std::string>& args);
int RunSettings(const std::vector<std::string>& args);
int RunConvertCache(const std::vector<std::string>& args);
int RunJob(const std::vector<std::string>& args);
int RunClientAddress(const std::vector<std::string>& args);
int RunClientAppliance(const std::vector<std::string>& args);
int RunDownload(const std::vector<std::string>& args);
int RunJobInstall(const std::vector<std::string>& args);
int RunJobLaunch(const std::vector<std::string>& args);

}  // namespace host
