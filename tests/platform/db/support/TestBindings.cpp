/*
 * Supplies the column descriptors and cursor texts behind the test bindings. Each descriptor array
 * ties the members of one row struct to type codes, and the Binding constructor passes it to
 * bindRowStruct together with the row it owns. The arrays are constant and shared by every
 * instance of a binding, while the row data belongs to the instance. For the two cursors,
 * setValues first calls querySizeCheck and then hands the batch and its integers to
 * CallDBsprintfWrapper. A change to a row struct therefore has to be matched here.
 */
#include "tests/platform/db/support/TestBindings.h"

#include <cstddef>

#include "platform/db/table/QDDBDataType.h"

using platform::db::DBColumnDesc;

namespace dbtest {

// The code must agree with the member's type: "i" goes with int32_t, and "s511" with char[511],
// the number being the full array size. Resizing cachePath, for example, means changing both
// places.
const DBColumnDesc kAgentColumns[12] = {UPD_DB_COLUMN(AgentRow, id, "i"),
                                        UPD_DB_COLUMN(AgentRow, clientId, "i"),
                                        UPD_DB_COLUMN(AgentRow, isLocalDrive, "i"),
                                        UPD_DB_COLUMN(AgentRow, cachePath, "s511"),
                                        UPD_DB_COLUMN(AgentRow, username, "s511"),
                                        UPD_DB_COLUMN(AgentRow, passwd, "s511"),
                                        UPD_DB_COLUMN(AgentRow, isEnabled, "i"),
                                        UPD_DB_COLUMN(AgentRow, autoSyncWithHV, "i"),
                                        UPD_DB_COLUMN(AgentRow, inSyncWithHV, "i"),
                                        UPD_DB_COLUMN(AgentRow, isDeleted, "i"),
                                        UPD_DB_COLUMN(AgentRow, packageStatus, "i"),
                                        UPD_DB_COLUMN(AgentRow, SWSharePath, "s511")};

// The agent table's descriptors cannot be reused: this row has its own layout, its texts are
// char[256], and its last member is swShare. A size of 511 here would describe more bytes than the
// member holds.
const DBColumnDesc kAgentCursorColumns[12] = {UPD_DB_COLUMN(AgentCursorRow, id, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, clientId, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, isLocalDrive, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, cachePath, "s256"),
                                              UPD_DB_COLUMN(AgentCursorRow, username, "s256"),
                                              UPD_DB_COLUMN(AgentCursorRow, passwd, "s256"),
                                              UPD_DB_COLUMN(AgentCursorRow, isEnabled, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, autoSyncWithHV, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, inSyncWithHV, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, isDeleted, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, packageStatus, "i"),
                                              UPD_DB_COLUMN(AgentCursorRow, swShare, "s256")};

// The cursor texts as the bindings hand them over: T-SQL never executed, only walked for the
// values of its two conversions.
const char* const kAgentCursorBatch =
    "SET NOCOUNT ON \n\tSET NOCOUNT ON \n\tdeclare @inUAId int \n\tset @inUAId=%d \n\t"
    "declare @isClientId int \n\tset @isClientId=%d \nif @inUAId=0 \n\tif @isClientId=0 \n\t"
    "select id, clientId from PatchUpdateAgentInfo P where ( P.isDeleted <>1 AND P.clientId<>2 ) "
    "\n\tSET NOCOUNT OFF";

// The first %d is the client id and the second the application type id, the order in which
// setValues passes them.
const char* const kPatchInfoBatch =
    "SET NOCOUNT ON \n\tSET NOCOUNT ON \n\tDECLARE @ClientId\tint \n\tDECLARE @AppTypeId\tint \n"
    "\tSET @ClientId\t=%d \n\tSET @AppTypeId\t=%d \n\tSELECT HighestSP, SPMinorVersion, Baseline, "
    "ISNULL(AdditionalPatches,'None'), ISNULL(MissingPatches,'None') \n\tSET NOCOUNT OFF";

void AgentCursor::setValues(int inUAId, int isClientId) {
    // Two 32-bit integers print as at most 11 characters each, sign included, so 22 characters fit
    // in the 24 added to the length. A batch of 300 characters would give (300 + 24) * 2 = 648.
    querySizeCheck((std::strlen(kAgentCursorBatch) + 24) * 2, false);
    // The arguments follow the order of the %d conversions. Both are int, so swapping them would
    // still compile and would silently exchange the two values.
    CallDBsprintfWrapper(kAgentCursorBatch, inUAId, isClientId);
}

// Follows the same steps as AgentCursor::setValues. A further conversion in the batch needs a
// further argument here and a fresh look at the added length.
void PatchInfoCursor::setValues(int clientId, int appTypeId) {
    querySizeCheck((std::strlen(kPatchInfoBatch) + 24) * 2, false);
    CallDBsprintfWrapper(kPatchInfoBatch, clientId, appTypeId);
}

// An "s" without a size goes with a char* member, whose text lives on the heap. The Binding
// destructor passes these descriptors to FreeHeapTexts.
const DBColumnDesc kPatchInfoColumns[5] = {UPD_DB_COLUMN(PatchInfoRow, highestSP, "i"),
                                           UPD_DB_COLUMN(PatchInfoRow, minorVersion, "i"),
                                           UPD_DB_COLUMN(PatchInfoRow, statusFlag, "i"),
                                           UPD_DB_COLUMN(PatchInfoRow, additionalPatches, "s"),
                                           UPD_DB_COLUMN(PatchInfoRow, missingPatches, "s")};

// Fixed and heap texts are mixed here: PatchName and AliasName are arrays within the row, Requires
// is a pointer. The id is described like any other integer, and PatchIniTable names no serial
// member to its base.
const DBColumnDesc kPatchIniColumns[7] = {UPD_DB_COLUMN(PatchIniRow, ReleaseId, "i"),
                                          UPD_DB_COLUMN(PatchIniRow, OSId, "i"),
                                          UPD_DB_COLUMN(PatchIniRow, PatchName, "s511"),
                                          UPD_DB_COLUMN(PatchIniRow, PatchId, "i"),
                                          UPD_DB_COLUMN(PatchIniRow, AliasName, "s511"),
                                          UPD_DB_COLUMN(PatchIniRow, Requires, "s"),
                                          UPD_DB_COLUMN(PatchIniRow, id, "i")};

// The date-time refTime is an int64_t described as "x", so it must not be given the "i" of the
// 32-bit members. ClientTable also passes id to its base as the serial member.
const DBColumnDesc kClientColumns[8] = {UPD_DB_COLUMN(ClientRow, id, "i"),
                                        UPD_DB_COLUMN(ClientRow, name, "s511"),
                                        UPD_DB_COLUMN(ClientRow, simOperatingSystemId, "i"),
                                        UPD_DB_COLUMN(ClientRow, net_hostname, "s511"),
                                        UPD_DB_COLUMN(ClientRow, refTime, "x"),
                                        UPD_DB_COLUMN(ClientRow, clientDescription, "s"),
                                        UPD_DB_COLUMN(ClientRow, releaseId, "i"),
                                        UPD_DB_COLUMN(ClientRow, GUID, "s65")};

// MessageId is an int64_t and is described as "b", while the int32_t members beside it use "i".
const DBColumnDesc kStatusColumns[4] = {
    UPD_DB_COLUMN(StatusRow, JobStatus, "i"), UPD_DB_COLUMN(StatusRow, MessageId, "b"),
    UPD_DB_COLUMN(StatusRow, ShortName, "s201"), UPD_DB_COLUMN(StatusRow, Category, "i")};

// Used by TextProcedure, which is kind 2: its destructor skips dataBindClear but still hands the
// heap text to FreeHeapTexts.
const DBColumnDesc kTextColumns[1] = {UPD_DB_COLUMN(TextRow, text, "s")};

}  // namespace dbtest
