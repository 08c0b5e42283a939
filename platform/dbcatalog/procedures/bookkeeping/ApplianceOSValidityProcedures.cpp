// Which appliance operating systems a remote cache holds (patchApplianceOS).
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/bookkeeping/BookkeepingProcedures.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;

// Marks one appliance OS of the client present (1) or not (0); a missing row is added when it is
// marked present.
bool MarkApplianceOS(DBProcedureCall& call, int64_t clientId, const CNMessageBase& os,
                     int64_t present, long long* changed) {
    // The order client, type, name fits the INSERT as it stands, and the UPDATE puts the new mark
    // in front of it. An entry without a type counts as type 0.
    const std::vector<DBValue> key = {DBValue::Int(clientId),
                                      DBValue::Int(os.GetIntOr(QDApplianceOSInfo::kType, 0)),
                                      DBValue::Text(os.GetStringOr(QDApplianceOSInfo::kName))};
    long long n = 0;
    if (Exec(call,
             "UPDATE patchApplianceOS SET bExistInCache = ? WHERE clientId = ? AND type = ? AND "
             "name = ?",
             {DBValue::Int(present), key[0], key[1], key[2]}, nullptr, &n) != DB_SUCCESS) {
        return false;
    }
    // The insert runs only when the update matched no row, and its own count then replaces the 0
    // in n. Marking a missing row not present adds nothing, since a missing row already reads as
    // not present.
    if (n == 0 && present == 1) {
        if (Exec(call,
                 "INSERT INTO patchApplianceOS (clientId, type, name, bExistInCache) VALUES (?, ?, "
                 "?, 1)",
                 key, nullptr, &n) != DB_SUCCESS) {
            return false;
        }
    }
    *changed += n;
    return true;
}

}  // namespace

int SetPatchApplianceOS(DBProcedureCall& call) {
    int64_t clientId = 0, mode = 0;
    std::string xml;
    // All three inputs are read before the mode is looked at, so the XML text input is needed even
    // for the deleting modes.
    if (!InputInt(call, 0, &clientId) || !InputInt(call, 1, &mode) || !InputText(call, 2, &xml))
        return DB_ERROR;
    long long changed = 0;
    // Deleting comes before any parsing, so the content of the list text does not matter in these
    // modes.
    if (mode == 2 || mode == 3) {
        if (Exec(call, "DELETE FROM patchApplianceOS WHERE clientId = ?", {DBValue::Int(clientId)},
                 nullptr, &changed) != DB_SUCCESS) {
            return DB_ERROR;
        }
        return OneRow(call, {DBValue::Int(changed)});
    }
    // Rejected before the document is read and before any row is touched.
    if (mode != 1 && mode != 4)
        return Refuse(call, "unknown operation " + std::to_string(mode));
    QDApplianceOSInfoList list;
    // An empty text skips parsing and leaves the list empty, so the call answers 0 instead of
    // failing.
    if (!xml.empty() && !ReadDocument(call, xml, &list))
        return DB_ERROR;
    if (const auto* items = list.GetObjectList(QDApplianceOSInfoList::kOSInfoList)) {
        for (const CNMessageBase& os : *items) {
            // Mode 1 marks present and mode 4 marks not present. An error stops at that entry, and
            // earlier entries may already be written, so the whole list relies on the procedure
            // running atomically.
            if (!MarkApplianceOS(call, clientId, os, mode == 1 ? 1 : 0, &changed))
                return DB_ERROR;
        }
    }
    return OneRow(call, {DBValue::Int(changed)});
}

int GetPatchApplianceOSValidity(DBProcedureCall& call) {
    int64_t clientId = 0, type = 0;
    std::string name;
    if (!InputInt(call, 0, &clientId) || !InputInt(call, 1, &type) || !InputText(call, 2, &name))
        return DB_ERROR;
    // A row marked 0 and a missing row both count as 0, so the caller cannot tell them apart.
    int64_t present = 0;
    if (!QueryInt(call,
                  "SELECT COUNT(*) FROM patchApplianceOS WHERE clientId = ? AND type = ? AND name "
                  "= ? AND bExistInCache = 1",
                  {DBValue::Int(clientId), DBValue::Int(type), DBValue::Text(name)}, 0, &present)) {
        return DB_ERROR;
    }
    return OneRow(call, {DBValue::Int(present > 0 ? 1 : 0)});
}

}  // namespace platform::db::procedures
