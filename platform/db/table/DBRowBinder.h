// Row binding driven by a descriptor: fetched values into a binding's row struct, and a row
// struct's fields into the values of an insert.
//   "i"        32-bit integer; NULL reads 0; a value outside 32 bits is an error
//   "b", "x"   64-bit integer; NULL reads 0
//   "sN"       at most N-1 bytes and a NUL are copied; NULL reads as the empty text
//   "s", "u"   the old heap text is freed (delete[]) and replaced on every fetch by a new[] copy;
//              NULL leaves a null pointer
#pragma once

#include <span>
#include <string>

#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/statement/DBValue.h"

class QDSimpleDBConnObject;

namespace platform::db {

// Copies `row` (by position) into the struct. Every value is checked before any field is written,
// so a row that cannot be bound leaves the struct as it was. False and `err` on failure.
bool BindRowToStruct(const DBRow& row, std::span<const DBColumnDesc> columns, void* rowStruct,
                     QDSimpleDBConnObject* indicators, std::string* err);

// The value a field holds, for an insert: heap texts that are null give SQL NULL.
DBValue ValueOfField(const DBColumnDesc& column, const void* rowStruct);

// Stores an integer into an integer field ("i", "b", "x"); false (the field untouched) for other
// codes and for a value an "i" field cannot hold.
bool StoreIntegerField(const DBColumnDesc& column, void* rowStruct, int64_t value);

// Whether the value fits a 32-bit field.
bool FitsInt32(int64_t value);

// Frees every heap text of the struct and sets it to null.
void FreeHeapTexts(std::span<const DBColumnDesc> columns, void* rowStruct);

}  // namespace platform::db
