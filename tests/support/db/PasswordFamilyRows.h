// The insert round trip of the families whose rows hold an encrypted password: the instance needs
// its password key, and the password must be short enough to be stored.
#pragma once

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/suite/password/QDPassword.h"
#include "src/db/tables/APP_Client.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "tests/support/db/BoundFamilies.h"

namespace dbbind {

inline void UseTestPassword(char* field) {
    std::error_code ec;
    std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path(), ec);
    QDPassword::CreateKeyFile(QDPassword::KeyFilePath());
    std::strcpy(field, "pw'\"%s of the row");
}

template <>
inline void PrepareRowForInsert<APP_Client_family>(APP_Client_t* row) {
    UseTestPassword(row->client_password);
}

template <>
inline void PrepareRowForInsert<PatchUpdateAgentInfo_family>(PatchUpdateAgentInfo_t* row) {
    UseTestPassword(row->passwd);
}

}  // namespace dbbind
