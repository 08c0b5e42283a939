// Readers of a stored procedure whose only output column is one XML text:
// CursorWrapper<P, R> runs the statement P (R its row struct), collects the text, closes the
// cursor, optionally puts an XML declaration in front of the text, and keeps the database's error
// text when a step fails; SprocWrapper<P, R> builds it for a stored procedure.
//
//   SprocWrapper<SimGetRCConfiguredSPs, SimGetRCConfiguredSPs_t> reader("GetSupportedSPs",
//   nullptr); reader.getCursor()->setValues(clientId); std::string xml; if
//   (reader.getXMLFromCursor(xml, nullptr, false, true) != 0) ... reader.getErrorString() ...
//
// The reader owns its statement and is used by one thread. No operation sets the open flag, so
// getXMLFromCursor always closes the cursor itself and closeCursor and the destructor close
// nothing after it.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"

class DBtran;

template <class P, class R>
class CursorWrapper {
  public:
    virtual ~CursorWrapper() {
        if (m_bOpen)
            closeCursor(nullptr);
        m_bOpen = false;
        m_pCursor.reset();
    }
    CursorWrapper(const CursorWrapper&) = delete;
    CursorWrapper& operator=(const CursorWrapper&) = delete;

    // The statement, to set it up and bind its inputs before reading; null when it could not be
    // built.
    P* getCursor() { return m_pCursor.get(); }

    // Runs the procedure and returns its text output in `xml`: 0 on success, -1 on any failure
    // (the database's text is then kept, and copied to `error` when given). An empty output
    // leaves `xml` as it was. With `declaration`, the text is preceded by an XML declaration of
    // version 1.1 (`version11`) or 1.0.
    int getXMLFromCursor(std::string& xml, std::string* error, bool version11, bool declaration) {
        if (!m_pCursor)
            return Failed("the statement could not be built", error);
        std::string text;
        int rc = m_pCursor->openTextCursor();
        if (rc != platform::db::DB_SUCCESS) {
            Failed(m_pCursor->getErrorStr(rc), error);
            m_pCursor->closeTextCursor();
            return -1;
        }
        rc = m_pCursor->fetchTextCursor(&text);
        if (rc != platform::db::DB_SUCCESS) {
            Failed(m_pCursor->getErrorStr(rc), error);
            m_pCursor->closeTextCursor();
            return -1;
        }
        rc = m_pCursor->closeTextCursor();
        if (rc != platform::db::DB_SUCCESS)
            return Failed(m_pCursor->getErrorStr(rc), error);
        if (text.empty())
            return 0;
        if (!declaration) {
            xml = std::move(text);
        } else {
            xml = std::string(version11 ? "<?xml version='1.1' encoding='utf-8' ?>"
                                        : "<?xml version='1.0' encoding='utf-8' ?>") +
                  text;
        }
        return 0;
    }

    // Closes an open cursor: 0, or the database's status of the close (logged, its text kept and
    // copied to `error` when given). The open flag is cleared in any case.
    int closeCursor(std::string* error) {
        if (!m_bOpen)
            return 0;
        const int rc = m_pCursor ? m_pCursor->closeTextCursor() : platform::db::DB_SUCCESS;
        if (rc != platform::db::DB_SUCCESS) {
            m_errorString = m_pCursor->getErrorStr(rc);
            EvDebug().Debug(m_callerName, "Close Cursor on [%s] %s failed. Error [%s]",
                            m_pCursor->getTableName().c_str(), m_kind, m_errorString.c_str());
            if (error != nullptr)
                *error = m_errorString;
        }
        m_bOpen = false;
        return rc;
    }

    // The last error text.
    const std::string& getErrorString() const { return m_errorString; }

  protected:
    CursorWrapper() = default;

    std::unique_ptr<P> m_pCursor;  // the statement
    DBtran* m_pTran = nullptr;     // its transaction, or none
    bool m_bOpen = false;
    const char* m_callerName = "";  // not owned; the function name of log lines
    const char* m_kind = "";        // "SProcedure"
    std::string m_errorString;

  private:
    int Failed(const std::string& text, std::string* error) {
        m_errorString = text;
        if (error != nullptr)
            *error = m_errorString;
        return -1;
    }
};

template <class P, class R>
class SprocWrapper : public CursorWrapper<P, R> {
  public:
    // `callerName` must outlive the reader; the statement registers with `tran` when one is given.
    SprocWrapper(const char* callerName, DBtran* tran) {
        this->m_callerName = callerName != nullptr ? callerName : "";
        this->m_bOpen = false;
        this->m_pTran = tran;
        this->m_kind = "SProcedure";
        this->m_pCursor.reset(new (std::nothrow) P(tran));
        this->m_errorString.clear();
    }
};
