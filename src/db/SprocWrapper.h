// Runs a stored procedure that answers with one XML document in one text column and hands the
// document back as a string: CursorWrapper<P, R> and its derived SprocWrapper<P, R>, where P is
// the procedure's statement class and R its row struct.
//
// Use: build a wrapper with the calling function's name (kept, not copied: it must outlive the
// wrapper) and the caller's transaction or none; take getCursor() (null when the statement could
// not be built), bind the procedure's inputs on it, then getXMLFromCursor. The wrapper owns the
// statement for its whole life; it is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBtable.h"
#include "platform/log/EvDebug.h"

class DBtran;

template <class P, class R>
class CursorWrapper {
  public:
    CursorWrapper(const CursorWrapper&) = delete;
    CursorWrapper& operator=(const CursorWrapper&) = delete;

    virtual ~CursorWrapper() {
        if (m_bOpen)
            closeCursor(nullptr);
        m_bOpen = false;
        m_pCursor.reset();
    }

    // The statement, through which the caller binds the procedure's inputs; null when it could
    // not be built.
    P* getCursor() { return m_pCursor.get(); }

    // Runs the procedure and reads its text: 0, with `document` set to the text (behind an XML
    // declaration of version 1.1 or 1.0 when `declaration` is set) unless the text is empty, in
    // which case `document` is left as it was; -1 when opening, fetching or closing fails, with
    // the database's text in getErrorString() and in `*error` when given, `document` unchanged.
    // The cursor is closed whatever happens (a failed close is logged and not tried again); it
    // counts as open from a successful open to its close, so that should the fetch throw,
    // destroying the wrapper still closes it.
    int getXMLFromCursor(std::string& document, std::string* error, bool version11,
                         bool declaration) {
        if (!m_pCursor)
            return Failed("the procedure's statement could not be built", error);
        std::string buffer;
        int rc = m_pCursor->openTextCursor();
        m_bOpen = rc == platform::db::DB_SUCCESS;
        if (rc == platform::db::DB_SUCCESS)
            rc = m_pCursor->fetchTextCursor(&buffer);
        if (rc != platform::db::DB_SUCCESS) {
            Failed(m_pCursor->getErrorStr(rc), error);
            m_pCursor->closeTextCursor();  // its own failure would hide the first one
            m_bOpen = false;
            return -1;
        }
        if (closeCursor(error) != platform::db::DB_SUCCESS)
            return -1;
        if (!buffer.empty()) {
            if (!declaration)
                document = buffer;
            else if (version11)
                document = "<?xml version='1.1' encoding='utf-8' ?>" + buffer;
            else
                document = "<?xml version='1.0' encoding='utf-8' ?>" + buffer;
        }
        return 0;
    }

    // Closes a cursor the wrapper holds open: 0 when none is open or the close succeeds, else the
    // close's code (logged, and its text in `*error` when given).
    int closeCursor(std::string* error) {
        if (!m_bOpen || !m_pCursor)
            return 0;
        const int rc = m_pCursor->closeTextCursor();
        if (rc != platform::db::DB_SUCCESS) {
            m_errorString = m_pCursor->getErrorStr(rc);
            EvDebug log;
            log.Debug(m_callerName, "Close Cursor on [%s] %s failed. Error [%s]",
                      m_pCursor->getTableName().c_str(), m_kind, m_errorString.c_str());
            if (error != nullptr)
                *error = m_errorString;
        }
        m_bOpen = false;
        return rc;
    }

    const std::string& getErrorString() const { return m_errorString; }

  protected:
    CursorWrapper(const char* callerName, DBtran* tran)
        : m_pTran(tran), m_callerName(callerName != nullptr ? callerName : "") {
        // A statement that cannot be built leaves the wrapper without one: getCursor() answers
        // null and getXMLFromCursor fails, and nothing is thrown at the caller.
        try {
            m_pCursor = std::make_unique<P>(m_pTran);
        } catch (const std::exception& e) {
            m_errorString = e.what();
            log_error(__FILE__, __LINE__,
                      "%s: the statement of the procedure could not be built: %s", m_callerName,
                      e.what());
        }
    }

  private:
    int Failed(const std::string& text, std::string* error) {
        m_errorString = text;
        if (error != nullptr)
            *error = m_errorString;
        return -1;
    }

    [[maybe_unused]] int64_t m_reserved = 0;
    std::unique_ptr<P> m_pCursor;
    DBtran* m_pTran = nullptr;
    bool m_bOpen = false;  // a cursor the wrapper still has to close
    const char* m_callerName;
    [[maybe_unused]] std::string m_unused;
    const char* m_kind = "SProcedure";
    std::string m_errorString;
};

template <class P, class R>
class SprocWrapper : public CursorWrapper<P, R> {
  public:
    SprocWrapper(const char* callerName, DBtran* tran) : CursorWrapper<P, R>(callerName, tran) {}

  private:
    [[maybe_unused]] int64_t m_reserved = 0;
};
