/*
 * Wraps the call's database connection and message documents in helpers that report failure
 * through call.error, and holds the rules for reading service-pack texts and update names. Most
 * statements run through Exec, often by way of QueryInt, which turns a missing or null value into
 * a fallback. The property helpers build on each other in the same way: ServingAgentOfClient asks
 * ClientPropertyInt, which asks ClientProperty. No state is kept between calls except what is
 * stored in the database.
 */
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"

#include <cctype>
#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLStatus.h"

namespace platform::db::procedures::clientcache {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the two letters are cut, in either case: "Sp24" gives "24", while a lone "S" is returned
// unchanged.
std::string WithoutSPPrefix(const std::string& text) {
    if (text.size() >= 2 && (text[0] == 'S' || text[0] == 's') &&
        (text[1] == 'P' || text[1] == 'p'))
        return text.substr(2);
    return text;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

int Exec(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
         DBRows* rows, long long* affected) {
    std::string err;
    // Whatever status the connection gives other than DB_SUCCESS is reported as DB_ERROR, so
    // callers have two outcomes to test.
    if (call.connection.Execute(sql, params, rows, &err, affected) != DB_SUCCESS) {
        call.error = call.name + ": " + err;
        return DB_ERROR;
    }
    return DB_SUCCESS;
}

bool QueryInt(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
              int64_t fallback, int64_t* out) {
    DBRows rows;
    if (Exec(call, sql, params, &rows) != DB_SUCCESS)
        return false;
    *out = fallback;
    // An aggregate such as MIN(id) over no rows still returns one row, holding null, so both an
    // empty result and a null must leave the fallback in place.
    if (!rows.empty() && !rows[0].empty() && !rows[0][0].isNull())
        rows[0][0].toInt(out);
    return true;
}

int OneRow(DBProcedureCall& call, DBRow row) {
    call.rows.push_back(std::move(row));
    return DB_SUCCESS;
}

int Refuse(DBProcedureCall& call, const std::string& why) {
    call.error = call.name + ": " + why;
    return DB_ERROR;
}

bool InputInts(DBProcedureCall& call, std::size_t first, std::size_t count,
               std::vector<int64_t>* out) {
    // The vector gets its full size before addresses of its elements are handed out. After a
    // failure the inputs not yet read are 0.
    out->assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!InputInt(call, first + i, &(*out)[i]))
            return false;
    }
    return true;
}

// "SP24a_123_4" loses its "SP", is cut at the first "_" to "24a", and gives major 24 and minor 1.
// The outputs are written only on success.
bool ParseSPText(const std::string& text, int* major, int* minor) {
    std::string t = WithoutSPPrefix(text);
    const std::size_t underscore = t.find('_');
    if (underscore != std::string::npos)
        t.resize(underscore);
    std::size_t i = 0;
    long value = 0;
    // The limit keeps the number from overflowing. Once the value has reached 100000 no further
    // digit is taken, so 1234567 stops at 123456 and its leftover 7 then fails the letter test
    // below.
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && value < 100000) {
        value = value * 10 + (t[i] - '0');
        ++i;
    }
    if (i == 0)
        return false;
    int letter = 0;
    if (i < t.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        // The letter must be the last character, so "24ab" is refused.
        if (c < 'a' || c > 'z' || i + 1 != t.size())
            return false;
        letter = c - 'a' + 1;
    }
    *major = static_cast<int>(value);
    *minor = letter;
    return true;
}

std::string ShortSPText(int major, int minor) {
    std::string text = std::to_string(major);
    // Minor 1 gives "a" and 26 gives "z"; 0 or a value out of range adds no letter.
    if (minor >= 1 && minor <= 26)
        text += static_cast<char>('a' + minor - 1);
    return text;
}

int MinorFromCaller(int64_t value) {
    // The character codes 65..90 and 97..122 do not overlap the plain numbers 0..26, so a value
    // has one reading: 99 is the letter "c" and gives 3.
    if (value >= 'a' && value <= 'z')
        return static_cast<int>(value - 'a' + 1);
    if (value >= 'A' && value <= 'Z')
        return static_cast<int>(value - 'A' + 1);
    if (value >= 0 && value <= 26)
        return static_cast<int>(value);
    return 0;
}

bool SameSPText(const std::string& a, const std::string& b) {
    int am = 0, an = 0, bm = 0, bn = 0;
    // "SP24a" equals "24A_7_1", since both parse to 24 and 1. If either text does not parse, the
    // whole texts are compared instead, including what follows a "_".
    if (ParseSPText(a, &am, &an) && ParseSPText(b, &bm, &bn))
        return am == bm && an == bn;
    return Lower(WithoutSPPrefix(a)) == Lower(WithoutSPPrefix(b));
}

// Looks the version up, inserts it when there is none, and looks again to learn the new id. The
// update pack's transaction and the friendly name are not part of the lookup, so a row found by
// the other fields keeps its own values for these two.
bool FindOrCreateSPVersion(DBProcedureCall& call, const SPVersionKey& key, int64_t* id) {
    const std::string where =
        " FROM PatchSPVersion WHERE ReleaseId = ? AND SPMajor = ? AND SPMinor = ? AND "
        "TransactionId = ? AND Revision = ? AND UPNumber = ? AND OSId = 0";
    const std::vector<DBValue> params = {
        DBValue::Int(key.releaseId),  DBValue::Int(key.major),
        DBValue::Int(key.minor),      DBValue::Int(key.transactionId),
        DBValue::Int(key.revisionId), DBValue::Int(key.updatePackNumber)};
    // MIN(id) settles on one row if several match; with none the fallback 0 means that the row
    // must be added.
    if (!QueryInt(call, "SELECT MIN(id)" + where, params, 0, id))
        return false;
    if (*id > 0)
        return true;
    if (Exec(call,
             "INSERT INTO PatchSPVersion (ReleaseId, ReleaseName, SPMajor, SPMinor, TransactionId, "
             "Revision, UPNumber, UPTransactionId, FriendlyName, OSId, IsDownloaded, Flags) VALUES "
             "(?, '', ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)",
             {DBValue::Int(key.releaseId), DBValue::Int(key.major), DBValue::Int(key.minor),
              DBValue::Int(key.transactionId), DBValue::Int(key.revisionId),
              DBValue::Int(key.updatePackNumber), DBValue::Int(key.updatePackTransactionId),
              DBValue::Text(key.friendlyName)}) != DB_SUCCESS) {
        return false;
    }
    return QueryInt(call, "SELECT MIN(id)" + where, params, 0, id);
}

bool ClientProperty(DBProcedureCall& call, int64_t clientId, const char* name,
                    const std::string& fallback, std::string* value) {
    DBRows rows;
    if (Exec(call, "SELECT attrVal FROM APP_ClientProp WHERE clientId = ? AND attrName = ?",
             {DBValue::Int(clientId), DBValue::Text(name)}, &rows) != DB_SUCCESS) {
        return false;
    }
    *value =
        rows.empty() || rows[0].empty() || rows[0][0].isNull() ? fallback : rows[0][0].toText();
    return true;
}

bool ClientPropertyInt(DBProcedureCall& call, int64_t clientId, const char* name, int64_t fallback,
                       int64_t* value) {
    std::string text;
    if (!ClientProperty(call, clientId, name, "", &text))
        return false;
    // This also covers a client without the property, whose text arrives here empty.
    if (!ParseInt64(text, value))
        *value = fallback;
    return true;
}

bool SetClientProperty(DBProcedureCall& call, int64_t clientId, const char* name,
                       const std::string& value) {
    // One statement inserts or replaces, so no lookup is needed before it. The conflict clause
    // relies on clientId and attrName being unique together in the table.
    return Exec(call,
                "INSERT INTO APP_ClientProp (clientId, attrName, attrVal, modified) VALUES (?, ?, "
                "?, ?) ON CONFLICT (clientId, attrName) DO UPDATE SET attrVal = excluded.attrVal, "
                "modified = excluded.modified",
                {DBValue::Int(clientId), DBValue::Text(name), DBValue::Text(value),
                 DBValue::Int(Now())}) == DB_SUCCESS;
}

bool ServingAgentOfClient(DBProcedureCall& call, int64_t clientId, int64_t* agentId) {
    // The client's own property is asked first and wins over its groups; the group query runs only
    // when this gives 0. If several groups name an agent, MAX picks the highest id.
    if (!ClientPropertyInt(call, clientId, kPropUpdateCacheAgentId, 0, agentId))
        return false;
    if (*agentId != 0)
        return true;
    // Client groups (component type 8) name their update agent in property 1300.
    return QueryInt(call,
                    "SELECT MAX(P.longVal) FROM APP_ComponentProp P JOIN APP_ClientGroupAssoc A ON "
                    "A.clientGroupId = P.componentId WHERE A.clientId = ? AND P.componentType = 8 "
                    "AND P.propertyTypeId = 1300",
                    {DBValue::Int(clientId)}, 0, agentId);
}

bool UpdateOSOfBinarySet(DBProcedureCall& call, int64_t binarySetId, int64_t* osId) {
    // A new id that is null fails the "<> 0" test just as 0 does, so both fall back to the older
    // column.
    return QueryInt(call,
                    "SELECT CASE WHEN NewUpdateOSID <> 0 THEN NewUpdateOSID ELSE UpdateOSID END "
                    "FROM PatchUpdateOS WHERE BinarySetID = ?",
                    {DBValue::Int(binarySetId)}, 0, osId);
}

int64_t UpdateNumberOfName(const std::string& name) {
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos)
        return 0;
    int64_t value = 0;
    for (std::size_t i = underscore + 1; i < name.size(); ++i) {
        // The limit stops long digit runs before they overflow: the largest result is 1000000009,
        // and "x_12345678901" gives 123456789. In "a_12_345b" the digits after the last "_" give
        // 345.
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || value > 100000000)
            break;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

bool ReadDocument(DBProcedureCall& call, const std::string& text, CNMessageBase* message) {
    const int status = message->unserialize(text);
    // The parser's status is turned into text and put beside the expected message class, so the
    // caller can tell what kind of document was wanted.
    if (status != XMLStatus::Ok) {
        call.error = call.name + ": the input is not a " + message->getClassName() + " document (" +
                     XMLStatusText(status) + ")";
        return false;
    }
    return true;
}

bool WriteDocument(DBProcedureCall& call, const CNMessageBase& message, std::string* text) {
    const int status = message.serialize(*text);
    if (status != XMLStatus::Ok) {
        call.error =
            call.name + ": the answer could not be written (" + XMLStatusText(status) + ")";
        return false;
    }
    return true;
}

}  // namespace platform::db::procedures::clientcache
