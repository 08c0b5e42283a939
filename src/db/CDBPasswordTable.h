// A table family whose row holds a password column kept in its stored (encrypted) form
// (StoredPassword.h): reading a row gives the clear text in the caller's row struct, inserting one
// stores it encrypted, and an update whose set clause names the column is refused.
//
// `Password` describes the column:
//   struct XPassword {
//       static constexpr auto field = &X_t::password;          // a fixed text field of the row
//       static constexpr const char* column = "password";      // its name in set clauses
//       static constexpr std::size_t room = 255;               // the longest stored form
//   };
#pragma once

#include <cstddef>

#include "platform/db/DBStatus.h"
#include "src/db/CDBStatement.h"
#include "src/db/StoredPassword.h"

namespace upd::db {

template <class Family, class Metadata, class Password>
class CDBPasswordTable : public CDBTable<Family, Metadata> {
    using Base = CDBTable<Family, Metadata>;
    using Row = typename Family::Row;

  public:
    explicit CDBPasswordTable(DBtran* tran) : Base(0, tran) {}

    Row* getDataPtr() {
        Row* row = Base::getDataPtr();
        RevealPassword(Name(), Field(row), sizeof(row->*Password::field));
        return row;
    }

    int rowInsert(bool flag) {
        Row* row = Base::getDataPtr();
        return InsertWithStoredPassword(*this, flag, Name(), Field(row),
                                        sizeof(row->*Password::field), Password::room);
    }

    // An update through a set clause (the caller's format text, handed on as it was given; the
    // platform binds every argument); one that names the password column is refused (1000).
    template <class... Args>
    int rowUpdate(const char* setClause, Args... args) {
        if (SetClauseWritesPassword(Name(), setClause, Password::column))
            return ::platform::db::DB_ERROR;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return DBtable::rowUpdate(setClause, args...);
#pragma GCC diagnostic pop
    }

  private:
    static const char* Name() {
        return Family::Desc().family;
    }
    static char* Field(Row* row) {
        return row->*Password::field;
    }
};

}  // namespace upd::db
