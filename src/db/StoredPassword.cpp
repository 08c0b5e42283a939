/*
 * Converts a password field between clear text and its encrypted stored form, with the prefix
 * alone deciding which form a text is in. Reading decrypts the field in place; inserting swaps the
 * stored form in, runs the insert and swaps the clear text back. Temporary copies of the clear
 * text made here are overwritten before they are released.
 */
#include "src/db/StoredPassword.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/base/SafeString.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBtable.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/password/QDPassword.h"

namespace upd::db {
namespace {

// The prefix of QDPassword's stored form.
constexpr char kStoredPrefix[] = "QDPWD1:";

// Clears a buffer that held clear text; the writes go through a volatile pointer so that they are
// not dropped as dead stores.
void Wipe(char* p, std::size_t n) {
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

void Wipe(std::string& s) {
    if (!s.empty())
        Wipe(s.data(), s.size());
    s.clear();
}

}  // namespace

bool IsStoredPassword(const char* text) {
    // The sizeof counts the terminator, so one is taken off and just the prefix's 7 characters are
    // compared.
    return text != nullptr && std::strncmp(text, kStoredPrefix, sizeof kStoredPrefix - 1) == 0;
}

bool RevealPassword(const char* family, char* field, std::size_t size) {
    if (field == nullptr || size == 0 || !IsStoredPassword(field))
        return true;
    std::vector<char> clear(size, '\0');
    const bool ok = QDPassword::decrypt(field, clear.data(), clear.size());
    // Clearing the whole field before the result is looked at makes a failed decryption read as
    // empty, and leaves no tail of the longer stored form behind a short clear text.
    Wipe(field, size);
    if (ok) {
        strcpy_s(field, size, clear.data());
    } else {
        EvDebug().Debug(family,
                        "The stored password of a [%s] row cannot be decrypted with this "
                        "instance's key; it is read as empty",
                        family);
    }
    Wipe(clear.data(), clear.size());
    return ok;
}

bool ConcealPassword(const char* family, const char* clear, std::size_t room, std::string* stored) {
    stored->clear();
    if (clear == nullptr || clear[0] == '\0')
        return true;
    if (!QDPassword::encrypt(clear, *stored)) {
        EvDebug().Debug(family, "The password of a [%s] row cannot be encrypted; it is not stored",
                        family);
        return false;
    }
    if (stored->size() > room) {
        EvDebug().Debug(family,
                        "The password of a [%s] row is too long to be stored (%zu characters "
                        "encrypted, %zu allowed); it is not stored",
                        family, stored->size(), room);
        stored->clear();
        return false;
    }
    return true;
}

int InsertWithStoredPassword(DBtable& statement, bool flag, const char* family, char* field,
                             std::size_t size, std::size_t room) {
    // Encrypting a stored form again would make a later read yield the inner stored form instead
    // of the password. A null field also gets past this test and is refused next.
    if (IsStoredPassword(field))
        return statement.rowInsert(flag);
    if (field == nullptr || size == 0)
        return platform::db::DB_ERROR;
    std::string clear(field, strnlen(field, size));
    std::string stored;
    // The stored form must fit both the reader's room and this field with its terminator: with
    // room 255 and a 129-byte field the limit is 128 characters.
    if (!ConcealPassword(family, clear.c_str(), std::min(room, size - 1), &stored)) {
        Wipe(clear);
        return platform::db::DB_ERROR;
    }
    strcpy_s(field, size, stored.c_str());
    const int rc = statement.rowInsert(flag);
    // The row struct gets its clear text back whether or not the insert succeeded, so the caller's
    // copy looks untouched and can be inserted again.
    Wipe(field, size);
    strcpy_s(field, size, clear.c_str());
    Wipe(clear);
    return rc;
}

bool SetClauseWritesPassword(const char* family, const char* setClause, const char* column) {
    if (setClause == nullptr || column == nullptr)
        return false;
    std::string clause(setClause);
    std::string name(column);
    for (char& c : clause) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // This is a plain substring search on lowercased text, so the column name inside a longer name
    // or a quoted value also causes a refusal.
    if (clause.find(name) == std::string::npos)
        return false;
    EvDebug().Debug(family,
                    "An update of a [%s] row may not set its password: the password is written "
                    "only by an insert, which stores it encrypted",
                    family);
    return true;
}

}  // namespace upd::db
