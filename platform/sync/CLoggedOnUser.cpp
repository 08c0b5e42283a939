#include "platform/sync/CLoggedOnUser.h"

#include <cerrno>

void CLoggedOnUser::Init(const char* user, const char* password, bool) {
    m_user = user ? user : "";
    (void)password;  // never stored: nothing here could use it
}

int CLoggedOnUser::Logon() {
    errno = ENOTSUP;
    return ENOTSUP;
}
