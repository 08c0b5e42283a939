/*
 * Adapts a database statement to the row-source interface, so code that fills the release table
 * can walk the catalogue without knowing the table class. Each call of MakeReleaseRowSource gives
 * a separate statement that starts from the first row.
 */
#include "src/db/lookups/ReleaseCatalogue.h"

#include <memory>
#include <new>
#include <string>

#include "platform/db/table/DBFetch.h"
#include "src/db/tables/SimAllVeltraneRel.h"

namespace {

// GetRow hands out the address of one member, so each successful getNextRow overwrites what an
// earlier pointer shows.
class CReleaseRowSource final : public IReleaseRowSource {
  public:
    CReleaseRowSource() : m_statement(0, nullptr) {
        m_statement.setIsolationType(kIsolationReadUncommitted);
        m_statement.setOrderBy("id DESC");
    }

    int getNextRow() override {
        m_lastStatus = ::getNextRow(&m_statement, &m_rowCount, -1, 0);
        // After the end or an error, m_row keeps the last row read, so callers must go by the
        // returned status.
        if (m_lastStatus == 0) {
            const SimAllVeltraneRel_t* row = m_statement.getDataPtr();
            m_row.release = row->release;
            m_row.id = row->id;
        }
        return m_lastStatus;
    }
    const ReleaseRow* GetRow() const override { return &m_row; }
    std::string GetErrorText() const override { return m_statement.getErrorStr(m_lastStatus); }

  private:
    SimAllVeltraneRel m_statement;
    int m_rowCount = 0;
    int m_lastStatus = 0;
    ReleaseRow m_row;
};

// Installed when the library is loaded, before any caller can ask for the release table.
[[maybe_unused]] const bool g_releaseSourceInstalled =
    (SetReleaseRowSourceFactory(&MakeReleaseRowSource), true);

}  // namespace

std::unique_ptr<IReleaseRowSource> MakeReleaseRowSource() {
    try {
        return std::make_unique<CReleaseRowSource>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
