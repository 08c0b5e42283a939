// Runs a registered procedure the way a binding does: a statement of kind 2 with the procedure's
// output descriptor, inputs bound as value objects (or, under the old base, formatted into a
// values clause), rows fetched with getNextRow / getOneRow.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "tests/platform/db/support/TestBindings.h"

namespace dbtest {

using ProcArg = std::variant<long long, std::string>;

template <typename Row>
class ProcedureCall : public Binding<Row> {
  public:
    ProcedureCall(const char* name, std::span<const platform::db::DBColumnDesc> columns,
                  DBtran* tran = nullptr)
        : Binding<Row>(name, 2, columns, tran) {}

    // Binds the inputs in order as 32-bit integer and text value objects.
    void Bind(std::initializer_list<ProcArg> args) {
        this->ClearBoundInputs();
        for (const auto& a : args) {
            if (std::holds_alternative<long long>(a))
                this->BindInput(new QDDB_int(static_cast<int>(std::get<long long>(a))));
            else
                this->BindInput(new QDDB_string(std::get<std::string>(a)));
        }
        this->m_bInputsBound = true;
    }

    // Every row, copied out by `copy`; the final status in `status`.
    template <typename Copy>
    int Rows(Copy copy) {
        int counter = 0;
        int rc;
        while ((rc = getNextRow(this, &counter, -1, 0)) == platform::db::DB_SUCCESS)
            copy(*this->getDataPtr());
        return rc;
    }
    int One() { return getOneRow(this, false, -1, 0); }
};

// Columns of a procedure answering with one text.
struct TextOut {
    char* text;
};
inline const platform::db::DBColumnDesc kTextOut[] = {UPD_DB_COLUMN(TextOut, text, "s")};

// Columns of a procedure answering with one integer.
struct IntOut {
    int32_t value;
};
inline const platform::db::DBColumnDesc kIntOut[] = {UPD_DB_COLUMN(IntOut, value, "i")};

// A procedure without output columns.
struct NoOut {};

// Runs a procedure answering one text; `status` receives the fetch status.
inline std::string CallText(const char* name, std::initializer_list<ProcArg> args, int* status,
                            bool* isNull = nullptr) {
    ProcedureCall<TextOut> p(name, kTextOut);
    p.Bind(args);
    *status = p.One();
    if (isNull)
        *isNull = p.getDataPtr()->text == nullptr;
    if (*status != platform::db::DB_SUCCESS)
        ADD_FAILURE() << name << ": " << p.getErrorStr(*status);
    return p.getDataPtr()->text ? p.getDataPtr()->text : "";
}

// Runs a procedure answering one integer; returns the status, the value in `value`.
inline int CallInt(const char* name, std::initializer_list<ProcArg> args, int* value,
                   std::string* error = nullptr) {
    ProcedureCall<IntOut> p(name, kIntOut);
    p.Bind(args);
    const int rc = p.One();
    *value = p.getDataPtr()->value;
    if (error)
        *error = p.getErrorStr(rc);
    return rc;
}

// Runs a procedure without output columns; returns the status (100 is its normal outcome).
inline int CallNoRows(const char* name, std::initializer_list<ProcArg> args,
                      std::string* error = nullptr) {
    ProcedureCall<NoOut> p(name, {});
    p.Bind(args);
    const int rc = p.One();
    if (error)
        *error = p.getErrorStr(rc);
    return rc;
}

}  // namespace dbtest
