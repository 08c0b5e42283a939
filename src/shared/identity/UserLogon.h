// Logging on as a configured user before work on a remote cache, and starting helper programs.
// This platform offers neither to a library: the functions keep their contracts and report what
// they did.
#pragma once

#include <cstdint>
#include <string>

// Takes on the identity of a logged-on user's token. Not possible here: false.
bool QDImpersonateLoggedOnUser(void* token);
// Logs the user on and takes on its identity; `token` receives the logon token (null first).
// True when the user name or password is empty (nothing to do); false when the logon or the
// impersonation fails, which on this platform is always the case otherwise.
bool doImpersonateUser(const std::string& user, const std::string& password, void*& token);
// Would start the command as the token's user and give its exit code. This platform cannot
// start a program as another user, so nothing is started: false (logged), the exit code
// untouched, so that no caller takes a program that never ran for one that succeeded.
bool LaunchAppGetExitCode(const std::string& command, bool wait, uint32_t* exitCode, void* token);
