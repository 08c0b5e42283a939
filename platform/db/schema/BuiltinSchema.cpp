#include "platform/db/schema/BuiltinSchema.h"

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
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

}  // namespace platform::db::schema
