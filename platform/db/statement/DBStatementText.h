// Turns the printf-style texts that callers hand to a statement (where, set and values texts,
// cursor texts) into SQL whose values are bound parameters.
//
// The format is walked conversion by conversion, consuming the arguments as printf would:
// - an integer or floating conversion outside quotes is formatted into the SQL text (digits only);
// - a text conversion (%s, %c) outside quotes becomes one bound parameter; after the keyword IN
//   its argument is read as a list "(1, 2, 'a')" and every element becomes a parameter;
// - a quoted literal ('...' or N'...') that holds any conversion becomes one bound text parameter
//   holding the literal's value (conversions formatted as printf would, '' read as one quote);
//   a literal without conversions is the programmer's constant and stays in the SQL text.
// '?' marks a parameter in the result; a format may not hold '?' itself outside quotes.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/db/statement/DBValue.h"

namespace platform::db {

struct DBSqlText {
    std::string text;             // SQL with one '?' per bound parameter
    std::vector<DBValue> params;  // the parameters, in order

    bool empty() const { return text.empty(); }
};

// A where or set clause. False (and `err`) on a format that cannot be walked safely.
bool BuildSqlClause(const char* fmt, va_list ap, DBSqlText* out, std::string* err);

// A procedure's values clause ("%d,'%s',%d"): one typed value per comma-separated item.
bool BuildValuesList(const char* fmt, va_list ap, std::vector<DBValue>* out, std::string* err);

// The values of the conversions of any text, in order (a cursor's query text with its "%d"s).
bool CollectArguments(const char* fmt, va_list ap, std::vector<DBValue>* out, std::string* err);

// What printf would print (bounded only by memory); used for diagnostics of procedure texts.
std::string FormatForDisplay(const char* fmt, va_list ap);

// Convenience forms of the above taking the arguments directly (tests, internal callers).
bool BuildSqlClauseF(DBSqlText* out, std::string* err, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Rewrites '?' placeholders (outside quoted literals) as ":p1", ":p2", ... for the engine.
// Returns the number of placeholders found.
std::size_t NumberPlaceholders(const std::string& sql, std::string* out);

}  // namespace platform::db
