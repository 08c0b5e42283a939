/*
 * Builds one table of entries, each pairing a database family's descriptor with closures that
 * exercise its statement, metadata and row struct. The macros at the end name the concrete types
 * and Entry turns them into type-erased functions, so a test can loop over families without
 * knowing their classes. The row helpers work on raw bytes, guided by the bound columns' offsets
 * and type codes. For a table, the round trip fills a row, inserts it, reads it through another
 * statement and compares the two. A new family needs its header included and a line in Families.
 */
#include "tests/support/db/BoundFamilies.h"

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/db/table/DBFetch.h"
#include "src/db/cursors/GetPatchInfo.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/procedures/agents/GetClientsForUA.h"
#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/GetPatchUAContentConfig.h"
#include "src/db/procedures/agents/GetUAAssocClAndPkgList.h"
#include "src/db/procedures/agents/GetUpdateOSTypesFromClientList.h"
#include "src/db/procedures/agents/PatchGetConfig.h"
#include "src/db/procedures/agents/PatchGetMultiCacheValidityForSide.h"
#include "src/db/procedures/agents/PatchGetOSIdForClient.h"
#include "src/db/procedures/agents/PatchGetOSes.h"
#include "src/db/procedures/agents/PatchGetUAStatus.h"
#include "src/db/procedures/agents/PatchInputXmlConfigIni.h"
#include "src/db/procedures/agents/PatchSetUpdateAgentCacheDetails.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/SetPatchUAContentConfig.h"
#include "src/db/procedures/agents/SetSPIntegrityFlag.h"
#include "src/db/procedures/agents/SimAdjustPkgListForRemoteOperation.h"
#include "src/db/procedures/agents/SimGetRCConfiguredSPs.h"
#include "src/db/procedures/agents/SimSetHVRemoteCacheStatus.h"
#include "src/db/procedures/bookkeeping/DeleteServicePackINIInfo.h"
#include "src/db/procedures/bookkeeping/GetPatchApplianceOSValidity.h"
#include "src/db/procedures/bookkeeping/GetPatchINIInfo.h"
#include "src/db/procedures/bookkeeping/GetPatchLevelOfClientsInCloud.h"
#include "src/db/procedures/bookkeeping/PatchVerifySource.h"
#include "src/db/procedures/bookkeeping/SetInstalledUpdateSummary.h"
#include "src/db/procedures/bookkeeping/SetPatchApplianceOS.h"
#include "src/db/procedures/bookkeeping/SetPatchINIInfoNew.h"
#include "src/db/procedures/bookkeeping/TM_HasOSCTask.h"
#include "src/db/procedures/bookkeeping/UpdateVersionStringProp.h"
#include "src/db/procedures/download/FtpServicePackInfoSelectOps.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/PatchApplianceCommit.h"
#include "src/db/procedures/download/PatchGetDVDStatus.h"
#include "src/db/procedures/download/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/download/PatchGetUpdateStatus.h"
#include "src/db/procedures/download/PatchUpdateApplianceEligibility.h"
#include "src/db/procedures/download/PatchUpdateDVDInfo.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/download/SimGetFullVersionAndOSInfo.h"
#include "src/db/procedures/download/SimGetSPVersionId.h"
#include "src/db/procedures/download/SimGetUPInfo.h"
#include "src/db/procedures/download/SimUpdateUPVersion.h"
#include "src/db/procedures/server/GetSilServerForSilClient.h"
#include "src/db/procedures/server/IsForceClientSideDownloadSet.h"
#include "src/db/tables/APP_Client.h"
#include "src/db/tables/APP_ClientGroupAssoc.h"
#include "src/db/tables/APP_ComponentProp.h"
#include "src/db/tables/APP_VMToPMMap.h"
#include "src/db/tables/EvLocaleMsgs.h"
#include "src/db/tables/JMFailureReasonMsg.h"
#include "src/db/tables/JMFailureReasonMsgParam.h"
#include "src/db/tables/JMJobInfo.h"
#include "src/db/tables/PatchApplianceOS.h"
#include "src/db/tables/PatchClientStatus.h"
#include "src/db/tables/PatchINI.h"
#include "src/db/tables/PatchMultiCache.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/db/tables/PatchUpdateOS.h"
#include "src/db/tables/SimAdditionalPackage.h"
#include "src/db/tables/SimAllVeltraneRel.h"
#include "src/db/tables/SimBinarySet.h"
#include "src/db/tables/SimPackage.h"
#include "tests/support/db/PasswordFamilyRows.h"

namespace dbbind {
namespace {

// Walks the bound columns of a newly made row and stops at the first one that isn't empty. Fields
// without a bound column are not looked at.
template <class Family>
bool FreshRowIsEmpty() {
    // Left without braces on purpose of the check: for a plain struct, Row row{} would zero the
    // members that have no initialiser of their own, and a forgotten one would go unnoticed.
    typename Family::Row row;
    const auto* base = reinterpret_cast<const unsigned char*>(&row);
    for (const auto& col : Family::BoundColumns()) {
        const auto code = platform::db::ParseColumnCode(col.code);
        const unsigned char* field = base + col.offset;
        if (code.type == platform::db::DBColumnType::FixedText) {
            // An empty string needs only its terminator in front, so the bytes behind it may hold
            // anything.
            if (field[0] != 0)
                return false;
        } else if (code.isHeapText()) {
            // A heap text field holds a pointer: one that does not fit in the row is a wrong
            // descriptor.
            char* p = nullptr;
            if (col.offset + sizeof p > sizeof row)
                return false;
            // The pointer is copied out rather than read through a cast, which keeps the access
            // valid whatever the alignment of the offset.
            std::memcpy(&p, field, sizeof p);
            if (p != nullptr)
                return false;
        } else {
            for (std::size_t i = 0; i < col.size; ++i) {
                if (field[i] != 0)
                    return false;
            }
        }
    }
    return true;
}

// A value per field that uses the field's whole room.
template <class Row>
void FillRow(Row* row, std::span<const platform::db::DBColumnDesc> columns) {
    // Values depend on the column's position n, counted from 1, so two columns swapped by the
    // binding show up as a difference rather than as equal values.
    auto* base = reinterpret_cast<unsigned char*>(row);
    int n = 0;
    for (const auto& col : columns) {
        ++n;
        unsigned char* field = base + col.offset;
        const auto code = platform::db::ParseColumnCode(col.code);
        // The four-byte case stands first because the integer branch after it writes eight bytes,
        // which would run into the next field. The first column gets -1007, the second -2007.
        if (code.type == platform::db::DBColumnType::Int32) {
            const int32_t v = -1000 * n - 7;
            std::memcpy(field, &v, sizeof v);
        } else if (code.isInteger()) {
            // 2 to the power 40 doesn't fit in 32 bits: column 3 gets 1099511627779, and a binding
            // that cut it to 32 bits would return 3.
            const int64_t v = (int64_t{1} << 40) + n;
            std::memcpy(field, &v, sizeof v);
        } else if (code.type == platform::db::DBColumnType::FixedText) {
            // The quotes and %s would upset a binding that pasted the text into SQL or used it as
            // a format string.
            std::string text = "f" + std::to_string(n) + "'\"%s";
            // One byte is kept for the terminator. With a fixedSize of 16, column 3 holds the six
            // characters f3'"%s and nine x's, and the copy below writes all 16 bytes. A shorter
            // field cuts the pattern instead.
            text.resize(code.fixedSize - 1, 'x');
            std::memcpy(field, text.c_str(), text.size() + 1);
        } else {
            const std::string text = "heap text " + std::to_string(n) + " it's";
            // The new text belongs to the row from here on. It is allocated with new[] to match
            // the delete[] below, which frees what the field held before; a fresh row's null is
            // harmless there, but an uninitialised pointer would not be.
            char* p = new char[text.size() + 1];
            std::memcpy(p, text.c_str(), text.size() + 1);
            char* old = nullptr;
            std::memcpy(&old, field, sizeof old);
            delete[] old;
            std::memcpy(field, &p, sizeof p);
        }
    }
}

// Compares two rows of the same struct column by column and names the first that differs. Padding
// and unbound fields play no part, which a memcmp of the whole struct could not promise.
std::string CompareRows(const void* a, const void* b,
                        std::span<const platform::db::DBColumnDesc> columns) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (const auto& col : columns) {
        const auto code = platform::db::ParseColumnCode(col.code);
        bool same = false;
        if (code.isHeapText()) {
            const char* ta = nullptr;
            const char* tb = nullptr;
            std::memcpy(&ta, pa + col.offset, sizeof ta);
            std::memcpy(&tb, pb + col.offset, sizeof tb);
            // Heap texts are equal by content, as each row may have its own allocation. Two nulls
            // match, but null against "" counts as a difference, so a binding that turns one into
            // the other is caught.
            same = (ta == nullptr && tb == nullptr) ||
                   (ta != nullptr && tb != nullptr && std::strcmp(ta, tb) == 0);
        } else if (code.type == platform::db::DBColumnType::FixedText) {
            // Only the text up to the terminator counts; leftover bytes behind it may differ
            // between a filled row and a fetched one.
            same = std::strcmp(reinterpret_cast<const char*>(pa + col.offset),
                               reinterpret_cast<const char*>(pb + col.offset)) == 0;
        } else {
            same = std::memcmp(pa + col.offset, pb + col.offset, col.size) == 0;
        }
        if (!same)
            return std::string("column ") + col.name + " differs";
    }
    return "";
}

// Binds one family's types into closures that no longer mention them. CtorArgs are the constructor
// arguments that come before the transaction, and they are captured by value because the closures
// run long after this call has returned.
template <class Statement, class Metadata, class Family, bool kTable, class... CtorArgs>
FamilyEntry Entry(const char* family, CtorArgs... args) {
    FamilyEntry e;
    e.family = family;
    // Only the address is kept, so Desc() has to return a reference to an object that outlives the
    // entry.
    e.desc = &Family::Desc();
    e.make = [=](DBtran* tran) {
        auto probe = std::make_unique<Probe<Statement>>(args..., tran);
        FamilyView v;
        // A null version becomes "", since building a std::string from a null pointer is
        // undefined.
        v.defVersion = probe->defVersion() ? probe->defVersion() : "";
        v.serialName = probe->serialName();
        if (probe->serialAddress() != nullptr) {
            // The distance in bytes from the row's start, to be held against a column's offset: a
            // serial field 8 bytes into the row gives 8. Without a serial address the view keeps
            // its -1.
            v.serialOffset = static_cast<long>(static_cast<const char*>(probe->serialAddress()) -
                                               reinterpret_cast<const char*>(probe->getDataPtr()));
        }
        v.option = probe->option();
        // When the metadata is of another class the cast gives null and the foreign keys stay
        // empty, which a test can't tell from a family that has none.
        if (auto* meta = dynamic_cast<Metadata*>(probe->getColumnMetaData()))
            v.foreignKeys = meta->getForeignKeyMap();
        // Moved last, because probe is null afterwards and the answers above are all read through
        // it.
        v.statement = std::move(probe);
        return v;
    };
    e.freshRowIsEmpty = &FreshRowIsEmpty<Family>;
    // The column list is static, shared by all objects of the class. Building two shows whether
    // the second constructor adds its columns again, which would make the list longer than one
    // set.
    e.columnsAfterTwoMetadataObjects = [] {
        Metadata first;
        Metadata second;
        return Metadata::m_staticColumnVec.size();
    };
    // For other statements this block is discarded at compile time, so their classes need no
    // insert support, and insertAndReadBack stays empty; calling it then throws
    // std::bad_function_call.
    if constexpr (kTable) {
        e.insertAndReadBack = [=]() -> std::string {
            typename Family::Row written;
            {
                Statement insert(args..., nullptr);
                FillRow(insert.getDataPtr(), Family::BoundColumns());
                // Runs after the generic fill and before the insert, so that a specialised family
                // can replace values it can't store as they are. The specialisations must be
                // declared before this template is instantiated, hence the include at the top.
                PrepareRowForInsert<Family>(insert.getDataPtr());
                if (insert.rowInsert(false) != 0)
                    return "insert failed: " + insert.getErrorStr(1000);
                written = *insert.getDataPtr();  // with the serial value the engine gave
            }
            // A second object with its own row, so the values compared were fetched and are not
            // left over from the fill.
            Statement read(args..., nullptr);
            const int rc = getOneRow(&read, false, -1, 0);
            if (rc != 0)
                return "read failed: " + std::to_string(rc) + " " + read.getErrorStr(rc);
            return CompareRows(&written, read.getDataPtr(), Family::BoundColumns());
        };
    }
    return e;
}

// __VA_OPT__ adds the comma only when arguments follow: SimPackage becomes
// Entry<...>("SimPackage"), while SimAllVeltraneRel passes its 0 on to the statement's
// constructor. The pasted _t2 and _family names must exist for each X.
#define UPD_TEST_TABLE(X, ...) Entry<X, X##_t2, X##_family, true>(#X __VA_OPT__(, ) __VA_ARGS__)
#define UPD_TEST_STATEMENT(X) Entry<X, X##_t2, X##_family, false>(#X)

}  // namespace

// Built at the first call and unchanged afterwards, so pointers to its entries stay good until the
// program exits. The macro chosen for a line must agree with the kind in the family's descriptor:
// isTable reads the descriptor, while the macro decides whether there is a round trip to call.
const std::vector<FamilyEntry>& Families() {
    static const std::vector<FamilyEntry> all = {
        UPD_TEST_TABLE(SimAllVeltraneRel, 0),
        UPD_TEST_TABLE(SimPackage),
        UPD_TEST_TABLE(PatchUpdateOS),
        UPD_TEST_TABLE(SimBinarySet),
        UPD_TEST_TABLE(JMJobInfo),
        UPD_TEST_TABLE(PatchClientStatus),
        UPD_TEST_TABLE(JMFailureReasonMsg),
        UPD_TEST_TABLE(JMFailureReasonMsgParam),
        UPD_TEST_TABLE(EvLocaleMsgs),
        UPD_TEST_TABLE(APP_ClientGroupAssoc),
        UPD_TEST_TABLE(PatchMultiCache),
        UPD_TEST_TABLE(APP_VMToPMMap),
        UPD_TEST_TABLE(APP_Client),
        UPD_TEST_TABLE(PatchINI),
        UPD_TEST_TABLE(PatchUpdateAgentInfo),
        UPD_TEST_TABLE(SimAdditionalPackage),
        UPD_TEST_TABLE(PatchApplianceOS),
        UPD_TEST_TABLE(APP_ComponentProp),
        UPD_TEST_STATEMENT(GetPatchInfo),
        UPD_TEST_STATEMENT(GetPatchUpdateAgentInfo),
        UPD_TEST_STATEMENT(DeleteServicePackINIInfo),
        UPD_TEST_STATEMENT(FtpServicePackInfoSelectOps),
        UPD_TEST_STATEMENT(GetClientBuildAndReleaseInfo),
        UPD_TEST_STATEMENT(GetClientsForUA),
        UPD_TEST_STATEMENT(GetPatchApplianceOSValidity),
        UPD_TEST_STATEMENT(GetPatchINIInfo),
        UPD_TEST_STATEMENT(GetPatchLevelOfClientsInCloud),
        UPD_TEST_STATEMENT(GetPatchMultiCacheInfo),
        UPD_TEST_STATEMENT(GetPatchUAContentConfig),
        UPD_TEST_STATEMENT(GetSilServerForSilClient),
        UPD_TEST_STATEMENT(GetUAAssocClAndPkgList),
        UPD_TEST_STATEMENT(GetUpdateOSTypesFromClientList),
        UPD_TEST_STATEMENT(IsForceClientSideDownloadSet),
        UPD_TEST_STATEMENT(PatchApplianceCommit),
        UPD_TEST_STATEMENT(PatchGetConfig),
        UPD_TEST_STATEMENT(PatchGetDVDStatus),
        UPD_TEST_STATEMENT(PatchGetLatestDVDForSP),
        UPD_TEST_STATEMENT(PatchGetMultiCacheValidityForSide),
        UPD_TEST_STATEMENT(PatchGetOSIdForClient),
        UPD_TEST_STATEMENT(PatchGetOSes),
        UPD_TEST_STATEMENT(PatchGetUAStatus),
        UPD_TEST_STATEMENT(PatchGetUpdateStatus),
        UPD_TEST_STATEMENT(PatchInputXmlConfigIni),
        UPD_TEST_STATEMENT(PatchSetUpdateAgentCacheDetails),
        UPD_TEST_STATEMENT(PatchUpdateApplianceEligibility),
        UPD_TEST_STATEMENT(PatchUpdateDVDInfo),
        UPD_TEST_STATEMENT(PatchUpdateUAStatus),
        UPD_TEST_STATEMENT(PatchVerifySource),
        UPD_TEST_STATEMENT(SetInstalledUpdateSummary),
        UPD_TEST_STATEMENT(SetPatchApplianceOS),
        UPD_TEST_STATEMENT(SetPatchINIInfoNew),
        UPD_TEST_STATEMENT(SetPatchMultiCacheInfo),
        UPD_TEST_STATEMENT(SetPatchUAContentConfig),
        UPD_TEST_STATEMENT(SetSPIntegrityFlag),
        UPD_TEST_STATEMENT(SimAdjustPkgListForRemoteOperation),
        UPD_TEST_STATEMENT(SimGetAllCUs),
        UPD_TEST_STATEMENT(SimGetApplianceOSes),
        UPD_TEST_STATEMENT(SimGetClientPackageFullVersion),
        UPD_TEST_STATEMENT(SimGetFullVersionAndOSInfo),
        UPD_TEST_STATEMENT(SimGetRCConfiguredSPs),
        UPD_TEST_STATEMENT(SimGetSPVersionId),
        UPD_TEST_STATEMENT(SimGetUPInfo),
        UPD_TEST_STATEMENT(SimSetHVRemoteCacheStatus),
        UPD_TEST_STATEMENT(SimUpdateUPVersion),
        UPD_TEST_STATEMENT(TM_HasOSCTask),
        UPD_TEST_STATEMENT(UpdateVersionStringProp),
    };
    return all;
}

// The pointers lead into the list of Families, so nothing is copied and the caller must not delete
// them. They keep that list's order.
std::vector<const FamilyEntry*> TableFamilies() {
    std::vector<const FamilyEntry*> tables;
    for (const auto& f : Families()) {
        if (f.isTable())
            tables.push_back(&f);
    }
    return tables;
}

// Exact, case-sensitive match on the name as spelled in the macro line; nullptr when there is
// none, so callers check before use.
const FamilyEntry* FindFamily(const std::string& family) {
    for (const auto& f : Families()) {
        if (f.family == family)
            return &f;
    }
    return nullptr;
}

}  // namespace dbbind
