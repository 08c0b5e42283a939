/*
 * Reads and writes named parameters as rows of VtGlobalParam. The text form of get is the base:
 * the integer form, getProperty and the named getters all go through it, so they share its result
 * codes and its handling of a missing row. Values are stored as text and turned into numbers when
 * read, so a value that is not a number shows up at the read and not at the write. Nothing is
 * cached here; each call runs its own statement, within the caller's transaction object when one
 * is passed.
 */
#include "platform/suite/clients/QDGlobalParam.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

namespace {

// Decimal, or hexadecimal with "0x".
bool ParseNumber(const std::string& text, int64_t* n) {
    // Decimal is tried first, so the hexadecimal branch sees just the texts that failed as
    // decimal: "31" ends here, "0x1F" goes on and also gives 31.
    if (ParseInt64(text, n))
        return true;
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so a stale value would make
    // a good number look bad.
    errno = 0;
    const long long v = std::strtoll(text.c_str() + 2, &end, 16);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    *n = v;
    return true;
}

}  // namespace

int QDGlobalParam::get(const char* name, std::string& value, DBtran* tran) {
    if (name == nullptr)
        return DB_ERROR;
    SuiteQuery q("QDGlobalParam::get", tran);
    return q.Text("SELECT value FROM VtGlobalParam WHERE name = ?", {DBValue::Text(name)}, &value);
}

int QDGlobalParam::get(const char* name, int& value, DBtran* tran) {
    std::string text;
    const int rc = get(name, text, tran);
    if (rc != DB_SUCCESS)
        return rc;
    int64_t n = 0;
    if (!ParseNumber(text, &n)) {
        EvDebug().Debug("QDGlobalParam::get", "Global parameter [%s] is not a number", name);
        return DB_ERROR;
    }
    // The range runs from the smallest int to the largest unsigned, so 32-bit values written
    // unsigned are accepted too. The cast below then wraps them: 4294967295 (0xFFFFFFFF) is
    // returned as -1.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<unsigned>::max()) {
        EvDebug().Debug("QDGlobalParam::get", "Global parameter [%s] is out of range", name);
        return DB_ERROR;
    }
    value = static_cast<int>(n);
    return DB_SUCCESS;
}

int QDGlobalParam::getProperty(const std::string& name, std::string& value, DBtran* tran) {
    return get(name.c_str(), value, tran);
}

int QDGlobalParam::set(const char* name, const std::string& value, DBtran* tran) {
    if (name == nullptr || name[0] == '\0')
        return DB_ERROR;
    SuiteQuery q("QDGlobalParam::set", tran);
    // One upsert covers both a new and an existing name, so no separate lookup is needed. It
    // relies on a unique constraint on the name column.
    return q.Exec(
        "INSERT INTO VtGlobalParam (name, value, modified) VALUES (?, ?, ?) ON CONFLICT (name) DO "
        "UPDATE SET value = excluded.value, modified = excluded.modified",
        {DBValue::Text(name), DBValue::Text(value),
         DBValue::Int(static_cast<int64_t>(std::time(nullptr)))});
}

int QDGlobalParam::remove(const char* name, DBtran* tran) {
    if (name == nullptr)
        return DB_ERROR;
    SuiteQuery q("QDGlobalParam::remove", tran);
    return q.Exec("DELETE FROM VtGlobalParam WHERE name = ?", {DBValue::Text(name)});
}

int QDGlobalParam::getUseNewDownload(bool& useNew, DBtran* tran) {
    int v = 0;
    const int rc = get(kUseNewDownload, v, tran);
    if (rc == DB_ERROR)
        return rc;
    // A missing parameter becomes false with success. A value that is not a number has already
    // returned as an error above, with useNew untouched.
    useNew = rc == DB_SUCCESS && v != 0;
    return DB_SUCCESS;
}

int QDGlobalParam::getHavrelPatchDirectory(std::string& folder, DBtran* tran) {
    return get(kPatchDirectory, folder, tran);
}

int QDGlobalParam::getHavrelPatchDirectoryUserName(std::string& user, DBtran* tran) {
    return get(kPatchDirectoryUserName, user, tran);
}

int QDGlobalParam::getHavrelPatchDirectoryPassword(std::string& stored, DBtran* tran) {
    return get(kPatchDirectoryPassword, stored, tran);
}
