// DBtable: selection texts and procedure inputs.
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "platform/db/DBLog.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBtable.h"

using namespace platform::db;

namespace {

// An order text: column names, commas, blanks, dots and the words ASC and DESC.
bool IsOrderText(const std::string& text) {
    // An empty text passes, which is how a caller drops an earlier order. Quotes, parentheses and
    // semicolons are refused because the text goes into the SQL as it stands, not as a bound
    // value.
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ',' && c != ' ' &&
            c != '.') {
            return false;
        }
    }
    return true;
}

// "WHERE id = 1" and "id = 1" mean the same to callers.
void StripWhereKeyword(std::string* text) {
    std::size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    // Six characters are needed: the keyword and one blank. For "  WHERE id = 1", i is 2 and the
    // first 8 characters go, leaving "id = 1"; a column such as "whereabouts" is kept because its
    // sixth character is not a blank.
    if (text->size() - i >= 6 && strncasecmp(text->c_str() + i, "where", 5) == 0 &&
        std::isspace(static_cast<unsigned char>((*text)[i + 5]))) {
        text->erase(0, i + 6);
    }
}

}  // namespace

// Returns nothing, so a text that cannot be walked is kept in m_whereError and fails the next
// operation through CheckReady.
void DBtable::setWhere(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string err;
    m_whereError.clear();
    if (!BuildSqlClause(fmt, ap, &m_where, &err)) {
        m_whereError = "the where text cannot be used: " + err;
        DBLogError("DBtable::setWhere", "[%s] %s", m_objectName.c_str(), m_whereError.c_str());
    }
    va_end(ap);
    StripWhereKeyword(&m_where.text);
}

void DBtable::setOrderBy(const std::string& order) {
    m_orderError.clear();
    if (!IsOrderText(order)) {
        m_orderError = "the order text cannot be used";
        DBLogError("DBtable::setOrderBy", "[%s] %s", m_objectName.c_str(), m_orderError.c_str());
        // The earlier order stays in m_orderBy, but it is not used while m_orderError is set.
        return;
    }
    m_orderBy = order;
}

int DBtable::valuesClauseCheck(std::size_t size) {
    // The room only grows and no memory is allocated for it; the number serves the trace in
    // CallDBsprintfWrapper.
    if (size > m_queryRoom)
        m_queryRoom = size;
    return DB_SUCCESS;
}

int DBtable::querySizeCheck(std::size_t size, bool) {
    return valuesClauseCheck(size);
}

int DBtable::CallDBsprintfWrapper(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The same argument list is walked again below, so this call has to leave ap where it was.
    m_queryText = FormatForDisplay(fmt, ap);
    if (m_queryRoom != 0 && m_queryText.size() > m_queryRoom) {
        DBLogTrace("DBtable::CallDBsprintfWrapper", 2,
                   "[%s] the values text is longer (%zu) than the room made for it (%zu)",
                   m_objectName.c_str(), m_queryText.size(), m_queryRoom);
    }
    std::string err;
    std::vector<DBValue> values;
    // Type 3 is a cursor, whose arguments are collected from its text; other types have the text
    // walked as a values list.
    const bool ok = m_type == 3 ? CollectArguments(fmt, ap, &values, &err)
                                : BuildValuesList(fmt, ap, &values, &err);
    va_end(ap);
    if (!ok) {
        m_valuesError = "the values text cannot be used: " + err;
        DBLogError("DBtable::CallDBsprintfWrapper", "[%s] %s", m_objectName.c_str(),
                   m_valuesError.c_str());
        return DB_ERROR;
    }
    m_valuesError.clear();
    // Replaced only after a successful walk, so a bad text never leaves a half-filled input list.
    m_inputs = std::move(values);
    return DB_SUCCESS;
}

void DBtable::ClearBoundInputs() {
    m_boundInputs.clear();
}

void DBtable::BindInput(QDDBDataTypeBase* value) {
    if (value == nullptr)
        return;
    // Ownership is taken before the vector grows: if push_back throws, the value is still freed
    // here. The recorded error then stops the statement from running with an input short.
    std::unique_ptr<QDDBDataTypeBase> owned(value);
    try {
        m_boundInputs.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        m_valuesError = "out of memory binding a procedure input";
    }
}

std::vector<DBValue> DBtable::CurrentInputs() const {
    if (!m_bInputsBound)
        return m_inputs;
    std::vector<DBValue> out;
    for (const auto& v : m_boundInputs) {
        if (v->isNull()) {
            out.push_back(DBValue::Null());
            continue;
        }
        v->setString();
        const std::string text = v->getStr();
        int64_t n = 0;
        // Types 1 and 4 are sent as integers when their text parses as one; otherwise the text
        // itself is sent.
        const bool integer = v->getDataType() == 1 || v->getDataType() == 4;
        out.push_back(integer && ParseInt64(text, &n) ? DBValue::Int(n) : DBValue::Text(text));
    }
    return out;
}

std::string DBtable::stripXMLMetaTag(const std::string& xml) {
    std::size_t i = 0;
    if (xml.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
    // Without a declaration the input comes back whole, including any byte order mark and blanks
    // skipped above. The same holds for a declaration that is never closed.
    if (xml.compare(i, 5, "<?xml") != 0)
        return xml;
    const std::size_t end = xml.find("?>", i);
    if (end == std::string::npos)
        return xml;
    std::size_t j = end + 2;
    while (j < xml.size() && std::isspace(static_cast<unsigned char>(xml[j]))) ++j;
    return xml.substr(j);
}

std::string DBtable::stripXMLMetaTag(const char* xml) {
    return xml ? stripXMLMetaTag(std::string(xml)) : std::string();
}

char* DBtable::stripXMLMetaTag(char* xml) {
    if (xml == nullptr)
        return nullptr;
    const std::string stripped = stripXMLMetaTag(std::string(xml));
    // The result is never longer than the input, so it fits the caller's buffer; the extra byte
    // carries the terminating NUL.
    std::memmove(xml, stripped.c_str(), stripped.size() + 1);
    return xml;
}
