/*
 * Logs a user on through CLoggedOnUser and then tries to take on that identity, a step that
 * reports failure here. With a name and password given, the result is therefore false even after a
 * successful logon.
 */
#include "src/shared/identity/UserLogon.h"

#include <cerrno>

#include "platform/log/EvDebug.h"
#include "platform/sync/CLoggedOnUser.h"

bool QDImpersonateLoggedOnUser(void*) {
    return false;
}

bool doImpersonateUser(const std::string& user, const std::string& password, void*& token) {
    CLoggedOnUser logon;
    logon.Init(user.c_str(), password.c_str(), true);
    const int rc = logon.Logon();
    // Saved at once, because later calls, logging included, may overwrite errno.
    const int logonError = errno;
    token = nullptr;
    EvDebug log;
    // Tested before rc, so an empty name or password gives true with a null token whatever the
    // logon returned.
    if (user.empty() || password.empty()) {
        log.DebugLvl("doImpersonateUser", 2, "User name or Password is empty");
        return true;
    }
    if (rc != 0) {
        log.Debug("doImpersonateUser", "CLoggedOnUser::Logon failed for user [%s], error [%d] ",
                  user.c_str(), logonError);
        return false;
    }
    token = logon.GetToken();
    if (QDImpersonateLoggedOnUser(token))
        return true;
    log.Debug("doImpersonateUser", "ImpersonateLoggedOnUser failed for user [%s], error: %d\n",
              user.c_str(), errno);
    return false;
}

bool LaunchAppGetExitCode(const std::string& command, bool, uint32_t*, void*) {
    EvDebug log;
    log.Debug("LaunchAppGetExitCode",
              "Starting [%s] as another user is not supported on this platform; nothing was "
              "started",
              command.c_str());
    return false;
}
