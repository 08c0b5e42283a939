// The statement base of every binding family: one table, stored procedure or cursor of the
// database, one query at a time, on its transaction's connection or on a pooled autocommit one.
//
// A binding's constructor fills the protected members (kind, column list, definition version,
// serial column and the address of its field, label, column metadata, option field, bound-input
// flag) and hands its row struct and column descriptors to `bindRowStruct`. A statement built
// with a transaction must then be registered with it (`DBtran::addObject`); an unregistered one
// refuses to run rather than write outside its caller's transaction.
//
// Values never enter SQL text: the printf-style texts given to setWhere, rowUpdate and
// CallDBsprintfWrapper are walked (DBStatementText.h); integers are formatted in, every text
// argument is bound. A text that cannot be walked safely makes the next operation fail (1000).
//
// Status codes (DBStatus.h): 0 success or a row, 100 no (more) rows or no row changed, 1004 more
// than one row for getOneRow, 1000 any error (its text: getErrorStr(1000)).
//
// Not thread-safe: one statement object is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/statement/DBStatementText.h"
#include "platform/db/statement/DBValue.h"
#include "platform/db/table/FXCriticalSection.h"
#include "platform/db/table/QDDBDataType.h"
#include "platform/db/table/QDDBRowBase.h"
#include "platform/db/table/QDSimpleDBConnObject.h"

class DBtran;

namespace platform::db {
class DBConnection;
class DBConnectionLease;
}  // namespace platform::db

// The isolation type that statements reading rows another transaction may be writing set: read
// uncommitted.
inline constexpr unsigned kIsolationReadUncommitted = 4;

class DBtable {
  public:
    // `objectName` names the table, procedure or cursor; `option` is kept for the binding;
    // `tran` may be null (statements then run on a pooled autocommit connection).
    DBtable(const char* objectName, int option, DBtran* tran);
    virtual ~DBtable();
    DBtable(const DBtable&) = delete;
    DBtable& operator=(const DBtable&) = delete;

    // Selection and order (tables). An empty where selects every row.
    void setWhere(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void setOrderBy(const std::string& order);
    // kIsolationReadUncommitted (below) is the one level the library asks for; PostgreSQL runs
    // it as READ COMMITTED, the level every statement runs at there, and SQLite has none. Other
    // values are kept and change nothing.
    void setIsolationType(unsigned type) { m_isolationType = type; }

    // Writes (tables). rowInsert stores every column but the serial one and writes the number the
    // engine gave into the serial field; an identity column that is not the serial one is left to
    // the engine when it holds 0. rowUpdate and rowDelete answer 0 when rows changed and 100 when
    // none did; an empty where changes every row.
    int rowInsert(bool);
    int rowUpdate(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int rowDelete();

    // Walking the rows: openCursor runs the statement (0, or 100 when it has no rows);
    // fetchCursor copies the next row into the row struct (0) or answers 100 at the end.
    int openCursor();
    int fetchCursor(bool);
    int closeCursor();

    // What getOneRow and getNextRow run (DBFetch.h). `lock` asks for the row to be locked for
    // the rest of the transaction (FOR UPDATE on PostgreSQL; SQLite's transactions already hold
    // the write lock).
    int fetchOneRow(bool lock);
    int fetchNextRow(int* counter);

    // A procedure answering with one text (an XML document): open runs it, fetch concatenates the
    // first column of its rows into `*out` (empty when it has none), close ends it.
    virtual int openTextCursor();
    virtual int closeTextCursor();
    virtual int fetchTextCursor(std::string* out);

    // Procedure inputs under the old base: room for the values clause (or a cursor's text), then
    // the clause itself, walked into typed inputs. Returns 0, or 1000 for a text that cannot be
    // walked.
    int valuesClauseCheck(std::size_t size);
    int querySizeCheck(std::size_t size, bool);
    int CallDBsprintfWrapper(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Procedure inputs under the new base: the statement owns every value object it is given.
    void ClearBoundInputs();
    void BindInput(QDDBDataTypeBase* value);

    // Removes a leading XML declaration ("<?xml ... ?>") and the blanks after it.
    static std::string stripXMLMetaTag(const std::string& xml);
    static std::string stripXMLMetaTag(const char* xml);
    // In place; returns `xml`.
    static char* stripXMLMetaTag(char* xml);

    // 0 "Success", 100, 1004, and for 1000 (or any other code) the engine's last message.
    std::string getErrorStr(int code) const;
    std::string getTableName() const { return m_objectName; }
    // Closes every pooled connection of the process; returns 0.
    int disconnectAll(bool);
    // Registers this statement with a transaction (the statement then runs on its connection).
    int addObject(DBtran* tran);

    // The binding's indicator array (new base only).
    void setExtIndicatorArray(void* indicators);

    // Read access for callers and tests.
    int getKind() const { return m_type; }
    const std::string& getLabel() const { return m_label; }
    const std::string& getColumnList() const { return m_columnList; }
    const char* getOption() const { return m_option; }
    QDDBRowBase* getColumnMetaData() const { return m_pColumnMetaData; }
    bool areInputsBound() const { return m_bInputsBound; }
    const std::vector<platform::db::DBValue>& getInputs() const { return m_inputs; }
    const std::string& getQueryText() const { return m_queryText; }
    // The room made for the values clause (or a cursor's text) under the old base; 0 when none.
    std::size_t getValuesRoom() const { return m_queryRoom; }
    DBtran* getTran() const { return m_tran; }
    const platform::db::DBSqlText& getWhere() const { return m_where; }

    // Whether each statement builds its column metadata and binds procedure inputs as value
    // objects (1, the default) or formats them (0).
    static int b_newDBBase;
    // Held while a new statement registers with its transaction.
    static FXCriticalSection DBCriticalSection;

  protected:
    // Row binding: the row struct and its descriptors (column order, kept for the statement's
    // life). Checks the descriptors; a bad one makes every fetch fail.
    void bindRowStruct(std::span<const platform::db::DBColumnDesc> columns, void* row,
                       std::size_t rowSize);
    // Called once by a binding's constructor, and by a table's destructor: drop the row binding.
    void dataBindClearFirstTime();
    void dataBindClear();

    int m_type = 0;                            // 1 table, 2 procedure, 3 cursor
    std::string m_columnList;                  // the row struct's columns joined by ", "
    const char* m_defVersion = nullptr;        // tables: definition version ("1.17.58.4")
    std::string m_serialColName;               // "" without a serial column
    void* m_serialColAddr = nullptr;           // the serial field in the row struct
    std::string m_label;                       // "Table X", "Procedure X", "Cursor X"
    QDDBRowBase* m_pColumnMetaData = nullptr;  // owned by the binding
    char m_option[21] = {};                    // procedures: the option string
    bool m_bInputsBound = false;               // new base: inputs are bound value objects
    int m_option2 = 0;                         // the constructor's integer option

  private:
    friend class DBtran;
    struct Run;

    int Fail(const std::string& text);
    void ClearError();
    bool CheckReady();
    int Execute(const std::string& purpose, const platform::db::DBSqlText& sql,
                platform::db::DBRows* rows, long long* affected);
    int ExecuteProcedure(platform::db::DBRows* rows);
    // The connection a statement runs on: its transaction's, else one leased from the pool for
    // as long as `lease` lives. Null with the reason in `err` when none can be had.
    platform::db::DBConnection* Connection(platform::db::DBConnectionLease& lease,
                                           std::string* err);
    int RunQuery(long long limit, bool lock, platform::db::DBRows* rows);
    int FetchInto(const platform::db::DBRow& row);
    std::vector<platform::db::DBValue> CurrentInputs() const;
    void DetachFromTran();  // the transaction ends before the statement

    std::string m_objectName;
    DBtran* m_tran = nullptr;
    bool m_registered = false;  // addObject succeeded
    bool m_tranGone = false;    // the transaction was destroyed first
    unsigned m_isolationType = 0;
    platform::db::DBSqlText m_where;
    std::string m_orderBy;
    std::string m_whereError;   // the where text could not be walked
    std::string m_orderError;   // the order text is not a plain order
    std::string m_valuesError;  // the values text could not be walked
    std::span<const platform::db::DBColumnDesc> m_columns;
    void* m_row = nullptr;
    std::string m_bindError;
    std::vector<platform::db::DBValue> m_inputs;                   // old base: walked values clause
    std::vector<std::unique_ptr<QDDBDataTypeBase>> m_boundInputs;  // new base
    std::size_t m_queryRoom = 0;
    std::string m_queryText;  // the formatted values clause or cursor text, for diagnostics
    std::string m_lastError;
    QDSimpleDBConnObject m_connObj;
};
