// The passwords the bindings keep in the database (PatchUpdateAgentInfo.passwd and
// APP_Client.client_password) are stored encrypted through QDPassword, never in the clear. The
// families that carry one turn the stored form into clear text when their row is read
// (getDataPtr) and back when a row is inserted (rowInsert), so callers see clear text only in
// their own row struct; an update that would set the password column is refused. Neither form is
// ever logged.
#pragma once

#include <cstddef>
#include <string>

class DBtable;

namespace upd::db {

// The longest stored form of an update agent's password: every reader must be able to take it
// back, and the update-agent cursor holds the column in 256 bytes.
inline constexpr std::size_t kAgentPasswordRoom = 255;

// Whether a text is a password in its stored form.
bool IsStoredPassword(const char* text);

// Replaces a stored password in a fixed text field of `size` bytes by its clear text. A text not
// in the stored form (empty, or written by another program in the clear) is left as it is; a
// stored form that does not decrypt (another instance's key, altered, cut short) leaves the field
// empty, is logged and answers false, so that a caller that hands the password on can refuse
// instead of passing an empty one off as the stored password.
bool RevealPassword(const char* family, char* field, std::size_t size);

// The stored form of a clear password; "" for an empty one. False, logged, when it cannot be
// encrypted (no usable key) or its stored form is longer than `room` characters.
bool ConcealPassword(const char* family, const char* clear, std::size_t room, std::string* stored);

// Inserts the statement's row with the password field (`size` bytes) in its stored form, then puts
// the clear text back. A field that already holds a stored form is inserted as it is. Returns the
// result of DBtable::rowInsert, or 1000 without writing when the password cannot be stored.
int InsertWithStoredPassword(DBtable& statement, bool flag, const char* family, char* field,
                             std::size_t size, std::size_t room);

// Whether an update's set clause writes the password column (its name in any case): such an
// update would store the value as given, so the families refuse it (logged) and 1000 is returned.
bool SetClauseWritesPassword(const char* family, const char* setClause, const char* column);

}  // namespace upd::db
