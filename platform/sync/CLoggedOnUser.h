// CLoggedOnUser: logging on as another operating-system user with a name and a password. This
// platform offers no such log-on to a library: Logon always fails with ENOTSUP, and GetToken gives
// null. The password is never kept.
#pragma once

#include <string>

class CLoggedOnUser {
  public:
    CLoggedOnUser() = default;

    // Remembers the user name (null counts as empty); the password and the flag are not kept.
    void Init(const char* user, const char* password, bool);
    // 0 on success, otherwise the system error number (also left in errno). Always ENOTSUP here.
    int Logon();
    // The token of a logged-on user; null when none.
    void* GetToken() const { return nullptr; }
    const std::string& GetUserName() const { return m_user; }

  private:
    std::string m_user;
};
