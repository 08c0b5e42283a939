// Reading the rows of a statement.
#pragma once

class DBtable;

// Exactly one row: 0 (fetched into the row struct), 100 none, 1004 more than one (the first is
// fetched), 1000 error. Procedures and cursors: their first row, 0 or 100. `lock`: lock the row
// for the rest of the transaction; the two integers (time-out, reserved) are not used.
int getOneRow(DBtable* statement, bool lock, int timeout, int reserved);

// The next row: the first call (counter 0) runs the statement. 0 a row (the counter then counts
// the rows fetched so far), 100 no more rows, and every error exactly 1000.
int getNextRow(DBtable* statement, int* counter, int timeout, int reserved);
