/*
 * Forwards row reads to the statement and narrows its return codes to the few that callers are
 * told to expect.
 */
#include "platform/db/table/DBFetch.h"

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBtable.h"

using namespace platform::db;

int getOneRow(DBtable* statement, bool lock, int, int) {
    if (statement == nullptr)
        return DB_ERROR;
    const int rc = statement->fetchOneRow(lock);
    return rc == DB_SUCCESS || rc == DB_NODATA || rc == DB_MULTIROWS ? rc : DB_ERROR;
}

int getNextRow(DBtable* statement, int* counter, int, int) {
    if (statement == nullptr)
        return DB_ERROR;
    const int rc = statement->fetchNextRow(counter);
    // DB_MULTIROWS has no meaning when stepping through rows, so here it becomes DB_ERROR.
    return rc == DB_SUCCESS || rc == DB_NODATA ? rc : DB_ERROR;
}
