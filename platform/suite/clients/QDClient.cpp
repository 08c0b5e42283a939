/*
 * Loads one client row when the object is built and answers most getters from that copy, so later
 * changes to the row are not seen. Both constructors end in Load, which finds the row by id, name
 * or host name. Getters check exists() first and go through Missing when there is no client,
 * leaving their outputs alone. Installation folders and platform types are not part of the row;
 * they are read from the client's properties at each call.
 */
#include "platform/suite/clients/QDClient.h"

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ClientPropertyStore.h"
#include "platform/suite/clients/DemangleHostName.h"

using namespace platform::db;
using namespace platform::suite;

QDClient::QDClient(int clientId, DBtran* tran) : m_tran(tran) {
    Load("QDClient", "id", {}, clientId);
}

QDClient::QDClient(const char* name, bool byHostName, DBtran* tran) : m_tran(tran) {
    // Load takes an empty key to mean a lookup by id, so an empty name has to stop here and leave
    // the object without a client.
    if (name == nullptr || name[0] == '\0')
        return;
    Load("QDClient", byHostName ? "net_hostname" : "name", name, 0);
}

void QDClient::Load(const char* function, const char* column, const std::string& key, int id) {
    SuiteQuery q(function, m_tran);
    DBRows rows;
    // The column name goes into the SQL as it is, because a placeholder can only stand for a
    // value. It must stay one of the fixed names the constructors pass; the key itself is bound.
    // When several clients share a host name, the lowest id wins.
    const std::string sql =
        std::string(
            "SELECT id, name, displayName, net_hostname, GUID, releaseId, simOperatingSystemId, "
            "qddPort FROM APP_Client WHERE ") +
        column + " = ? ORDER BY id LIMIT 1";
    const DBValue k = key.empty() ? DBValue::Int(id) : DBValue::Text(key);
    if (q.Rows(sql, {k}, &rows) != DB_SUCCESS || rows.empty())
        return;
    const DBRow& r = rows[0];
    int64_t n = 0;
    m_id = r[0].toInt(&n) ? static_cast<int>(n) : 0;
    m_name = r[1].toText();
    m_displayName = r[2].toText();
    m_hostName = r[3].toText();
    m_guid = r[4].toText();
    // Kept apart from the text so that getGUID can tell a NULL column, reported as DB_NODATA, from
    // an empty text.
    m_hasGuid = !r[4].isNull();
    m_releaseId = r[5].toInt(&n) ? static_cast<int>(n) : 0;
    m_osId = r[6].toInt(&n) ? static_cast<int>(n) : 0;
    // A port outside 1 to 65535 becomes 0, which MangleHostName leaves out: 70000 is treated like
    // no port.
    m_port = r[7].toInt(&n) && n > 0 && n < 65536 ? static_cast<int>(n) : 0;
}

int QDClient::Missing(const char* function) const {
    EvDebug().Debug(function, "The client is not known");
    return DB_ERROR;
}

int QDClient::getName(std::string& name) const {
    if (!exists())
        return Missing("QDClient::getName");
    name = m_name;
    return DB_SUCCESS;
}

int QDClient::getShortName(std::string& name) const {
    if (!exists())
        return Missing("QDClient::getShortName");
    // Cuts at the first dot: "node1.lab" gives "node1". Without a dot find returns npos and substr
    // keeps the whole name.
    name = m_name.substr(0, m_name.find('.'));
    return DB_SUCCESS;
}

int QDClient::getDisplayName(std::string& name) const {
    if (!exists())
        return Missing("QDClient::getDisplayName");
    name = m_displayName.empty() ? m_name : m_displayName;
    return DB_SUCCESS;
}

// The transaction is ignored, as the release comes from the loaded row.
int QDClient::getReleaseId(int& releaseId, DBtran*) const {
    if (!exists())
        return Missing("QDClient::getReleaseId");
    releaseId = m_releaseId;
    return DB_SUCCESS;
}

int QDClient::getOperatingSystemId(int& osId) const {
    if (!exists())
        return Missing("QDClient::getOperatingSystemId");
    osId = m_osId;
    return DB_SUCCESS;
}

int QDClient::getNetworkHostName(std::string& hostName) const {
    if (!exists())
        return Missing("QDClient::getNetworkHostName");
    hostName = m_hostName;
    return DB_SUCCESS;
}

int QDClient::getNetworkHostnameMangled(std::string& mangled) const {
    // A client without a host name is treated as missing, because a mangled name with an empty
    // host part could not be split again.
    if (!exists() || m_hostName.empty())
        return Missing("QDClient::getNetworkHostnameMangled");
    // Host "h1", client "c1" and port 8400 give "h1*c1*8400"; with port 0 the result is "h1*c1".
    mangled = MangleHostName(m_hostName, m_name, static_cast<unsigned>(m_port));
    return DB_SUCCESS;
}

int QDClient::getGUID(std::string& guid) const {
    if (!exists())
        return Missing("QDClient::getGUID");
    if (!m_hasGuid)
        return DB_NODATA;
    guid = m_guid;
    return DB_SUCCESS;
}

int QDClient::getInstallDirectory(std::string& folder, int kind, DBtran* tran) const {
    if (!exists())
        return Missing("QDClient::getInstallDirectory");
    DBtran* t = tran ? tran : m_tran;
    std::string value;
    // Kind 2 is looked up as "Install Directory 2". If that is missing or empty, the kind 1 folder
    // below is used instead; a database error ends the search, so it is not mistaken for a missing
    // value.
    if (kind != 1) {
        const std::string name = std::string(kPropInstallDirectory) + " " + std::to_string(kind);
        const int rc =
            GetClientProperty("QDClient::getInstallDirectory", m_id, name.c_str(), &value, t);
        if (rc == DB_SUCCESS && !value.empty()) {
            folder = value;
            return DB_SUCCESS;
        }
        if (rc == DB_ERROR)
            return DB_ERROR;
    }
    const int rc =
        GetClientProperty("QDClient::getInstallDirectory", m_id, kPropInstallDirectory, &value, t);
    // Having no folder at all is reported as DB_ERROR, not DB_NODATA, and folder keeps its old
    // value.
    if (rc != DB_SUCCESS || value.empty()) {
        EvDebug().Debug("QDClient::getInstallDirectory",
                        "No installation directory is known for client [%d]", m_id);
        return DB_ERROR;
    }
    folder = value;
    return DB_SUCCESS;
}

unsigned QDClient::getORdPlatformTypes(bool, std::vector<unsigned>* types) const {
    if (types)
        types->clear();
    std::string text;
    // An unknown client, a missing property and a failed read all give 0 with an empty list; the
    // result does not tell them apart.
    if (!exists() || GetClientProperty("QDClient::getORdPlatformTypes", m_id, kPropPlatformTypes,
                                       &text, m_tran) != DB_SUCCESS) {
        return 0;
    }
    unsigned bits = 0;
    std::string cur;
    // The added comma closes the last entry, so the loop needs no extra step after it.
    text += ",";
    for (char c : text) {
        if (c != ',') {
            cur += c;
            continue;
        }
        int64_t n = 0;
        // Entries that are not numbers, not positive or wider than 32 bits are skipped, and the
        // rest still count. The numbers are bit values and are combined as they are: "1,4" returns
        // 5 and lists 1 and 4.
        if (ParseInt64(cur, &n) && n > 0 && n <= 0xFFFFFFFFLL) {
            bits |= static_cast<unsigned>(n);
            if (types)
                types->push_back(static_cast<unsigned>(n));
        }
        cur.clear();
    }
    return bits;
}
