// The cursor walk behind getBsNameForBsid, on any statement over simBinarySet: open the cursor
// for one binary set, fetch its row, take its name, and close the cursor on every way out (also
// when the open fails or the binary set has no row). Log lines go to `log`.
#pragma once

#include <string>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"

namespace upd::db {

template <class Statement>
bool ReadBinarySetName(Statement& statement, int bsId, std::string& name, EvDebug& log) {
    statement.setWhere("id = %d", bsId);
    struct Closer {
        Statement& s;
        ~Closer() { s.closeCursor(); }
    } closer{statement};
    const int opened = statement.openCursor();
    if (opened != platform::db::DB_SUCCESS && opened != platform::db::DB_NODATA) {
        log.Debug("", "Failed to open binary set table.");
        return false;
    }
    if (statement.fetchCursor(true) != platform::db::DB_SUCCESS) {
        log.Debug("", "Unable to retrieve info From BinarySet table.");
        return false;
    }
    name = statement.getDataPtr()->name;
    return true;
}

}  // namespace upd::db
