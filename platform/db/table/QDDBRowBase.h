// Abstract base of every column-metadata class (X_t2 of a binding family): the value objects of
// one row by column name and in column order, the key names and the serial column. Every derived
// class supplies the seven pure operations and keeps its class-wide state (name, kind, schema
// text, column names, foreign keys) filled once per process under `lock()`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/table/QDDBDataType.h"
#include "platform/db/table/QDSimpleDBSem.h"

class QDDBRowBase {
  public:
    QDDBRowBase();
    QDDBRowBase(const QDDBRowBase&) = delete;  // the value objects are owned: no copies

    // Takes and gives back the lock shared by every column-metadata class.
    virtual void lock();
    virtual void unLock();
    // Deletes every value object of the ordered vector, then its own semaphore.
    virtual ~QDDBRowBase();
    // The name of column `index` (0 to count - 1) as a string.
    virtual std::string getColumnName(int index);
    // A copy of the ordered value vector; the objects stay owned by this object.
    virtual std::vector<QDDBDataTypeBase*> getData();
    virtual int getSerialColNum() = 0;
    virtual std::string getTableName() = 0;
    virtual std::string getPrimaryWhere() = 0;
    virtual std::vector<QDDBDataTypeBase*> getPrimaryData() = 0;
    virtual std::string getStructDef();
    virtual void setTableName(std::string name) = 0;
    virtual const char* getColumnName_t2(int index) const = 0;
    virtual void pushColumnName(const char* name) = 0;
    virtual int getHeaderType();
    virtual int searchForeignKey(std::string tableName);
    // Copies nothing and returns this object.
    virtual QDDBRowBase& operator=(const QDDBRowBase& other);

    // A copy of the schema text with every "x" (date-time) replaced by "b".
    std::string fillForTime(const std::string& schema);

    // The lock of all column-metadata classes of the process.
    static QDSimpleDBSem s_semColumnVec;

  protected:
    bool m_bInitialized = false;                          // set by every derived constructor
    std::map<std::string, QDDBDataTypeBase*> m_valueMap;  // column name -> value object
    std::vector<QDDBDataTypeBase*> m_valueVec;            // column order; owned
    std::string m_serialColName;                          // "" without an identity column
    std::vector<std::string> m_keyNames;                  // key order
    std::unique_ptr<QDSimpleDBSem> m_pSem;                // this object's own semaphore (count 1)
    int64_t m_reserved1 = 0;
    int64_t m_reserved2 = 0;
    int64_t m_reserved3 = 0;
};
