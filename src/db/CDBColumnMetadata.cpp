/*
 * Creates the value objects that match column codes and builds the where text that selects a row
 * by its key columns.
 */
#include "src/db/CDBColumnMetadata.h"

#include "platform/db/schema/DBObjectDesc.h"

namespace upd::db {

// Each call allocates a new object, which the caller must take over. Times share the 64-bit
// integer object.
QDDBDataTypeBase* NewValueObjectForCode(const char* code) {
    const platform::db::DBColumnCode parsed = platform::db::ParseColumnCode(code);
    switch (parsed.type) {
        case platform::db::DBColumnType::Int32:
            return new QDDB_int();
        case platform::db::DBColumnType::Int64:
        case platform::db::DBColumnType::Time:
            return new QDDB_int64();
        default:
            // Every text code; descriptors with an invalid code fail to compile.
            return new QDDB_string();
    }
}

// Placeholders follow the order of `keys`, so key values must be bound in that order.
std::string PrimaryWhereText(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& key : keys) {
        if (!out.empty())
            out += "AND ";
        out += key + " = ?";
    }
    return out;
}

}  // namespace upd::db
