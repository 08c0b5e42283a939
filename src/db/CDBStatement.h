// The statement classes of the binding families (X), derived from the platform's DBtable:
// CDBStatement builds every kind in the order the families share; CDBTable, CDBProcedure and
// CDBCursor add what is particular to tables, stored procedures and cursors. The classes are
// generated per family by DBFamily.h; callers use X, never these templates by name.
//
// A statement lives for one query on its caller's stack. It is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/base/SafeString.h"
#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/db/table/DBtable.h"
#include "src/db/DBRegistration.h"

class DBtran;

namespace upd::db {

// "id", "jobId, trelloxId": the key columns joined by ", ".
std::string JoinKeyNames(std::span<const char* const> keys);
// "Table X", "Procedure X", "Cursor X".
std::string LabelOf(const platform::db::DBFamilyDesc& desc);

template <class Family, class Metadata>
class CDBStatement : public DBtable {
  public:
    using Row = typename Family::Row;

    // The row struct: after a successful fetch it holds the fetched row.
    Row* getDataPtr() { return &m_row; }

    ~CDBStatement() override {
        if (m_type == platform::db::DB_KIND_TABLE)
            dataBindClear();
        delete m_pColumnMetaData;
        m_pColumnMetaData = nullptr;
    }

  protected:
    CDBStatement(int option, DBtran* tran) : DBtable(Family::Desc().object.name, option, tran) {
        const platform::db::DBFamilyDesc& d = Family::Desc();
        const auto columns = Family::BoundColumns();
        m_type = d.object.kind;
        m_columnList = platform::db::JoinColumnNames(d.object.columns);
        m_label = LabelOf(d);
        if (m_type == platform::db::DB_KIND_TABLE) {
            m_defVersion = d.defVersion;
            m_serialColName = d.serialColumn != nullptr ? d.serialColumn : "";
            m_serialColAddr = FieldAddress(columns, m_serialColName);
            setOrderBy(JoinKeyNames(d.object.keys));
        }
        dataBindClearFirstTime();
        bindRowStruct(columns, &m_row, sizeof m_row);
        if (!columns.empty())
            setExtIndicatorArray(m_indicators.data());
        if (DBtable::b_newDBBase == 1)
            m_pColumnMetaData = new Metadata();
        if (m_type == platform::db::DB_KIND_PROCEDURE)
            strcpy_s(m_option, sizeof m_option, d.optionString);
        RegisterWithTransaction(this, tran, d);
    }

  private:
    void* FieldAddress(std::span<const platform::db::DBColumnDesc> columns,
                       const std::string& name) {
        if (name.empty())
            return nullptr;
        for (const auto& col : columns) {
            if (name == col.name)
                return reinterpret_cast<char*>(&m_row) + col.offset;
        }
        return nullptr;
    }

    Row m_row;
    std::array<int64_t, Family::kColumnCount> m_indicators{};
};

// Tables: callers select, order, fetch and write through DBtable.
template <class Family, class Metadata>
class CDBTable : public CDBStatement<Family, Metadata> {
  protected:
    using CDBStatement<Family, Metadata>::CDBStatement;
};

// A text argument of a procedure that carries an XML document: its XML declaration is stripped
// (DBtable::stripXMLMetaTag) before it is bound or formatted.
struct XmlText {
    XmlText(const char* t) : text(t) {}                 // NOLINT: callers pass texts as they are
    XmlText(const std::string& t) : text(t.c_str()) {}  // NOLINT
    const char* text;
};

// The room a values clause needs: 14 for each integer conversion, the text's length plus 4 for
// each quoted text ('%s'), plus 5 for each N-quoted text (N'%s', and the N'%8' of one procedure),
// and 1 for each comma. `texts` are the text arguments' lengths in order. Returns 0 for a format
// with anything else in it.
std::size_t ValuesClauseRoom(const char* format, std::span<const std::size_t> texts);

namespace detail {

// One argument prepared for both bases: integers as they are, texts copied (null as "").
inline int Prepare(int v) {
    return v;
}
inline std::string Prepare(const char* t) {
    return t != nullptr ? std::string(t) : std::string();
}
inline std::string Prepare(const XmlText& x) {
    return DBtable::stripXMLMetaTag(x.text);
}

inline std::size_t TextLength(int) {
    return 0;
}
inline std::size_t TextLength(const std::string& t) {
    return t.size();
}

inline int Printable(int v) {
    return v;
}
inline const char* Printable(const std::string& t) {
    return t.c_str();
}

inline std::unique_ptr<QDDBDataTypeBase> ValueObject(int v) {
    return std::make_unique<QDDB_int>(v);
}
inline std::unique_ptr<QDDBDataTypeBase> ValueObject(const std::string& t) {
    return std::make_unique<QDDB_string>(t);
}

}  // namespace detail

template <class Family, class Metadata, class Inputs = typename Family::Inputs>
class CDBProcedure;

// Stored procedures: setValues takes the inputs of Family::Inputs (int, const char*, XmlText) in
// order.
template <class Family, class Metadata, class... Args>
class CDBProcedure<Family, Metadata, std::tuple<Args...>> : public CDBStatement<Family, Metadata> {
    using Base = CDBStatement<Family, Metadata>;

  public:
    // New base: one value object per argument, bound in order; old base: the values clause of
    // the family's format, in the room the family gives (the statement base binds every text of
    // it as a parameter; the formatted text is kept only for the log).
    void setValues(Args... args) {
        auto prepared = std::make_tuple(detail::Prepare(args)...);
        if (DBtable::b_newDBBase == 1) {
            std::apply(
                [this](const auto&... p) { this->BindValueObjects(detail::ValueObject(p)...); },
                prepared);
            this->m_bInputsBound = true;
            return;
        }
        // A procedure without inputs has no values clause to check or format.
        if constexpr (sizeof...(Args) > 0) {
            const platform::db::DBFamilyDesc& d = Family::Desc();
            if (d.valuesFormat == nullptr || d.valuesFormat[0] == '\0')
                return;
            std::apply(
                [this, &d](const auto&... p) {
                    this->valuesClauseCheck(d.valuesRoom +
                                            (std::size_t{0} + ... + detail::TextLength(p)));
                    this->CallDBsprintfWrapper(d.valuesFormat, detail::Printable(p)...);
                },
                prepared);
        }
    }

    // Binds ready value objects, one per input in order; the statement takes them over.
    template <class... Values>
    requires(sizeof...(Values) == sizeof...(Args) &&
             (std::is_convertible_v<Values, QDDBDataTypeBase*> &&
              ...)) void setQDDBValues(Values... values) {
        this->ClearBoundInputs();
        (this->BindInput(values), ...);
        this->m_bInputsBound = true;
    }

  protected:
    using Base::Base;

  private:
    template <class... Owned>
    void BindValueObjects(Owned... owned) {
        setQDDBValues(owned.release()...);
    }
};

// Cursors: setValues puts two integers into the family's batch text.
template <class Family, class Metadata>
class CDBCursor : public CDBStatement<Family, Metadata> {
  public:
    void setValues(int a, int b) {
        const char* text = Family::Desc().cursorText;
        this->querySizeCheck((std::strlen(text) + 24) * 2, false);
        this->CallDBsprintfWrapper(text, a, b);
    }

  protected:
    using CDBStatement<Family, Metadata>::CDBStatement;
};

}  // namespace upd::db
