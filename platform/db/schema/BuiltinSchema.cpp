/*
 * Gathers the descriptors of the built-in tables, group by group, and separately lists the family
 * descriptors that carry binding data beyond the schema.
 */
#include "platform/db/schema/BuiltinSchema.h"

#include "platform/db/schema/CatalogueFamilies.h"
#include "platform/db/schema/ClientFamilies.h"
#include "platform/db/schema/JobFamilies.h"
#include "platform/db/schema/PatchFamilies.h"

namespace platform::db::schema {

std::vector<const DBObjectDesc*> BuiltinTables() {
    std::vector<const DBObjectDesc*> all;
    for (auto group : {
             CatalogueTables(),
             JobTables(),
             ClientTables(),
             PatchTables(),
             SuiteTables(),
             ClientCacheTables(),
         }) {
        // Copies pointers, not descriptors, so each descriptor must outlive the returned list.
        // Nothing is filtered: a table named by two groups would appear twice.
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

std::vector<const DBFamilyDesc*> BoundFamilies() {
    return {
        // CatalogueFamilies.h
        &kSimAllVeltraneRel,
        &kSimPackage,
        &kPatchUpdateOS,
        &kSimBinarySet,
        // JobFamilies.h
        &kJMJobInfo,
        &kPatchClientStatus,
        &kJMFailureReasonMsg,
        &kJMFailureReasonMsgParam,
        &kEvLocaleMsgs,
        // ClientFamilies.h
        &kAPP_ClientGroupAssoc,
        &kAPP_VMToPMMap,
        // PatchFamilies.h
        &kPatchMultiCache,
    };
}

}  // namespace platform::db::schema
