/*
 * Builds the key lists and labels that the statement constructor stores, and works out from a
 * values format how much room its formatted text needs.
 */
#include "src/db/CDBStatement.h"

namespace upd::db {

std::string JoinKeyNames(std::span<const char* const> keys) {
    std::string out;
    for (const char* key : keys) {
        if (!out.empty())
            out += ", ";
        out += key;
    }
    return out;
}

std::string LabelOf(const platform::db::DBFamilyDesc& desc) {
    switch (desc.object.kind) {
        case platform::db::DB_KIND_PROCEDURE:
            return std::string("Procedure ") + desc.family;
        case platform::db::DB_KIND_CURSOR:
            return std::string("Cursor ") + desc.family;
        default:
            return std::string("Table ") + desc.family;
    }
}

// Reads the format from left to right and pairs each quoted text with the next length. For
// "%d,'%s'" and one text of 5 characters the room is 14 + 1 + (5 + 4) = 24.
std::size_t ValuesClauseRoom(const char* format, std::span<const std::size_t> texts) {
    if (format == nullptr)
        return 0;
    const std::string f(format);
    std::size_t room = 0;
    std::size_t text = 0;
    // Fails when the format has more texts than there are lengths, which makes the whole result 0.
    auto takeText = [&](std::size_t extra) {
        if (text >= texts.size())
            return false;
        room += texts[text++] + extra;
        return true;
    };
    for (std::size_t i = 0; i < f.size();) {
        if (f.compare(i, 2, "%d") == 0) {
            room += 14;
            i += 2;
        } else if (f.compare(i, 4, "'%s'") == 0) {
            if (!takeText(4))
                return 0;
            i += 4;
        } else if (f.compare(i, 5, "N'%s'") == 0 || f.compare(i, 5, "N'%8'") == 0) {
            if (!takeText(5))
                return 0;
            i += 5;
        } else if (f[i] == ',') {
            room += 1;
            i += 1;
        } else {
            return 0;
        }
    }
    // Lengths left over mean that format and arguments do not match, so this gives 0 as well.
    return text == texts.size() ? room : 0;
}

}  // namespace upd::db
