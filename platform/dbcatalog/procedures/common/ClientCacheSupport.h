// Internal: small pieces shared by the bodies of the client, update-agent and cache-content
// procedures (agents/, bookkeeping/, server/): running statements on the call's connection,
// service-pack texts, the service-pack version rows, client properties and message documents.
//
// Every helper that fails sets `call.error` (never with a value that could be a secret) and
// returns false or DB_ERROR, so that a body can simply pass the failure on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/statement/DBValue.h"

class CNMessageBase;

namespace platform::db::procedures::clientcache {

// Runs one statement on the call's connection. DB_SUCCESS or DB_ERROR (with call.error).
int Exec(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
         DBRows* rows = nullptr, long long* affected = nullptr);

// The integer of the first column of the first row; `fallback` when there is no row or the value
// is null. False on a database error.
bool QueryInt(DBProcedureCall& call, const std::string& sql, const std::vector<DBValue>& params,
              int64_t fallback, int64_t* out);

// Appends one output row and returns DB_SUCCESS.
int OneRow(DBProcedureCall& call, DBRow row);

// Fails the call with a reason; returns DB_ERROR.
int Refuse(DBProcedureCall& call, const std::string& why);

// The integer inputs first..first+count-1, in order. False (with call.error) when one is missing.
bool InputInts(DBProcedureCall& call, std::size_t first, std::size_t count,
               std::vector<int64_t>* out);

// --- Service-pack texts -------------------------------------------------------------------
// A service pack as the caches name it: ["SP"]<major>[<letter>] with "SP" in any case, a
// decimal major and an optional minor letter ("24a", "SP24a", "sp9"); anything after a "_" (the
// transaction and revision of a media folder name) is ignored. False for any other text.
bool ParseSPText(const std::string& text, int* major, int* minor);
// The short form: the major number and the minor letter ("24a"); "24" without a minor.
std::string ShortSPText(int major, int minor);
// Callers pass the minor either as its number (1 for "a") or as the letter's character code
// ('a' = 97); both become the number. Anything else outside 0..26 becomes 0.
int MinorFromCaller(int64_t value);
// Whether two service-pack texts name the same service pack: equal major and minor when both
// parse, else the same text apart from a leading "SP" and letter case.
bool SameSPText(const std::string& a, const std::string& b);

// --- Service-pack versions (PatchSPVersion) -------------------------------------------------
struct SPVersionKey {
    int64_t releaseId = 0;
    int64_t major = 0;
    int64_t minor = 0;  // 0..26
    int64_t transactionId = 0;
    int64_t revisionId = 0;
    int64_t updatePackNumber = 0;
    int64_t updatePackTransactionId = 0;
    std::string friendlyName;  // the update pack's name when there is one, else the SP's
};
// The id of the PatchSPVersion row of that version (one not tied to an OS), added when the table
// has none. False on a
// database error.
bool FindOrCreateSPVersion(DBProcedureCall& call, const SPVersionKey& key, int64_t* id);

// --- Client properties (APP_ClientProp, names compare without case) --------------------------
// Property names the suite's client services keep; the last three are read only by procedures.
inline constexpr const char* kPropInstallDirectory = "Install Directory";
inline constexpr const char* kPropBinarySetId = "BinarySetID";
inline constexpr const char* kPropUpdateCacheAgentId = "UpdateCacheAgentId";
inline constexpr const char* kPropVersionAndPatchInfo = "VersionAndPatchInfo";
inline constexpr const char* kPropVersionInfo = "VersionInfo";
inline constexpr const char* kPropIsVUZProxy = "IsVUZProxy";
inline constexpr const char* kPropSilType = "SilType";
inline constexpr const char* kPropForceClientSideDownload = "ForceClientSideDownload";

// The property's text, or `fallback` when the client has none. False on a database error.
bool ClientProperty(DBProcedureCall& call, int64_t clientId, const char* name,
                    const std::string& fallback, std::string* value);
// The property as an integer; `fallback` when missing or not a number.
bool ClientPropertyInt(DBProcedureCall& call, int64_t clientId, const char* name, int64_t fallback,
                       int64_t* value);
// Stores (adds or replaces) a property.
bool SetClientProperty(DBProcedureCall& call, int64_t clientId, const char* name,
                       const std::string& value);

// The update-agent id (PatchUpdateAgentInfo.id) that serves a client: its own update-cache agent
// property when set and not 0, else the update-agent property (1300) of one of its client
// groups; 0 when none. False on a database error.
bool ServingAgentOfClient(DBProcedureCall& call, int64_t clientId, int64_t* agentId);

// The update operating-system id of a binary set (PatchUpdateOS: the newer id when set, else the
// older one); 0 when the binary set is unknown.
bool UpdateOSOfBinarySet(DBProcedureCall& call, int64_t binarySetId, int64_t* osId);

// --- Update names ------------------------------------------------------------------------
// The update number of an update name: the decimal digits after its last "_" (the conversion
// stops at the first non-digit); 0 when there are none or the name has no "_".
int64_t UpdateNumberOfName(const std::string& name);

// --- Documents ---------------------------------------------------------------------------
// Reads an XML document into `message` (a leading XML declaration is allowed). False (with
// call.error naming the procedure) when the text is not a document of that message class.
bool ReadDocument(DBProcedureCall& call, const std::string& text, CNMessageBase* message);
// The XML text of a message. False when the message cannot be written.
bool WriteDocument(DBProcedureCall& call, const CNMessageBase& message, std::string* text);

}  // namespace platform::db::procedures::clientcache
