// Small binding families for the tests, built the way generated bindings are: a row struct, its
// column descriptors, and a statement class that fills the statement base and registers with its
// transaction.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/table/DBRowBinder.h"
#include "platform/db/table/DBtable.h"

namespace dbtest {

template <typename Row>
class Binding : public DBtable {
  public:
    Binding(const char* object, int kind, std::span<const platform::db::DBColumnDesc> columns,
            DBtran* tran, int32_t Row::*serial = nullptr, const char* serialName = "")
        : DBtable(object, 0, tran), m_columnsDesc(columns) {
        m_type = kind;
        m_label = std::string(kind == 1 ? "Table " : kind == 2 ? "Procedure " : "Cursor ") + object;
        if (serial != nullptr) {
            m_serialColName = serialName;
            m_serialColAddr = &(m_row.*serial);
        }
        dataBindClearFirstTime();
        bindRowStruct(columns, &m_row, sizeof m_row);
        setExtIndicatorArray(m_indicators);
        if (DBCriticalSection.Lock()) {
            if (tran != nullptr)
                tran->addObject(this);
            DBCriticalSection.Unlock();
        }
    }
    ~Binding() override {
        if (m_type == 1)
            dataBindClear();
        platform::db::FreeHeapTexts(m_columnsDesc, &m_row);
    }
    Row* getDataPtr() { return &m_row; }
    const int64_t* indicators() const { return m_indicators; }

    // Procedure inputs under either base, as generated setters do.
    using DBtable::m_bInputsBound;

  private:
    std::span<const platform::db::DBColumnDesc> m_columnsDesc;
    Row m_row{};
    int64_t m_indicators[64] = {};
};

// PatchUpdateAgentInfo: serial id.
struct AgentRow {
    int32_t id;
    int32_t clientId;
    int32_t isLocalDrive;
    char cachePath[511];
    char username[511];
    char passwd[511];
    int32_t isEnabled;
    int32_t autoSyncWithHV;
    int32_t inSyncWithHV;
    int32_t isDeleted;
    int32_t packageStatus;
    char SWSharePath[511];
};
extern const platform::db::DBColumnDesc kAgentColumns[12];
struct AgentTable : Binding<AgentRow> {
    explicit AgentTable(DBtran* t)
        : Binding("PatchUpdateAgentInfo", 1, kAgentColumns, t, &AgentRow::id, "id") {
        setOrderBy("id");
    }
};

// The cursor over the same rows (texts of 256 bytes, last column named swShare).
struct AgentCursorRow {
    int32_t id;
    int32_t clientId;
    int32_t isLocalDrive;
    char cachePath[256];
    char username[256];
    char passwd[256];
    int32_t isEnabled;
    int32_t autoSyncWithHV;
    int32_t inSyncWithHV;
    int32_t isDeleted;
    int32_t packageStatus;
    char swShare[256];
};
extern const platform::db::DBColumnDesc kAgentCursorColumns[12];
extern const char* const kAgentCursorBatch;  // the cursor's T-SQL text with its two %d
struct AgentCursor : Binding<AgentCursorRow> {
    explicit AgentCursor(DBtran* t)
        : Binding("getPatchUpdateAgentInfo", 3, kAgentCursorColumns, t) {}
    void setValues(int inUAId, int isClientId);
};

// The installed-package cursor.
struct PatchInfoRow {
    int32_t highestSP;
    int32_t minorVersion;
    int32_t statusFlag;
    char* additionalPatches;
    char* missingPatches;
};
extern const platform::db::DBColumnDesc kPatchInfoColumns[5];
extern const char* const kPatchInfoBatch;
struct PatchInfoCursor : Binding<PatchInfoRow> {
    explicit PatchInfoCursor(DBtran* t) : Binding("getPatchInfo", 3, kPatchInfoColumns, t) {}
    void setValues(int clientId, int appTypeId);
};

// PatchINI: identity id that is not a serial column.
struct PatchIniRow {
    int32_t ReleaseId;
    int32_t OSId;
    char PatchName[511];
    int32_t PatchId;
    char AliasName[511];
    char* Requires;
    int32_t id;
};
extern const platform::db::DBColumnDesc kPatchIniColumns[7];
struct PatchIniTable : Binding<PatchIniRow> {
    explicit PatchIniTable(DBtran* t) : Binding("PatchINI", 1, kPatchIniColumns, t) {
        setOrderBy("id");
    }
};

// APP_Client (a subset of its columns) with a heap text, a fixed text and a date-time.
struct ClientRow {
    int32_t id;
    char name[511];
    int32_t simOperatingSystemId;
    char net_hostname[511];
    int64_t refTime;
    char* clientDescription;
    int32_t releaseId;
    char GUID[65];
};
extern const platform::db::DBColumnDesc kClientColumns[8];
struct ClientTable : Binding<ClientRow> {
    explicit ClientTable(DBtran* t)
        : Binding("APP_Client", 1, kClientColumns, t, &ClientRow::id, "id") {
        setOrderBy("id");
    }
};

// PatchClientStatus: a plain keyed table.
struct StatusRow {
    int32_t JobStatus;
    int64_t MessageId;
    char ShortName[201];
    int32_t Category;
};
extern const platform::db::DBColumnDesc kStatusColumns[4];
struct StatusTable : Binding<StatusRow> {
    explicit StatusTable(DBtran* t) : Binding("PatchClientStatus", 1, kStatusColumns, t) {
        setOrderBy("JobStatus");
    }
};

// A procedure with one text output column.
struct TextRow {
    char* text;
};
extern const platform::db::DBColumnDesc kTextColumns[1];
struct TextProcedure : Binding<TextRow> {
    TextProcedure(const char* name, DBtran* t) : Binding(name, 2, kTextColumns, t) {}
};

}  // namespace dbtest
