/*
 * Moves values between fetched rows and plain C row structs, whose layout is given by column
 * descriptions holding an offset and a type code. BindRowToStruct checks and copies everything
 * before it writes the first field, so a row that fails leaves the struct as it was. Long texts
 * are held in the struct as pointers from new[]: the struct owns them, binding the next row frees
 * the old ones, and FreeHeapTexts releases the last.
 */
#include "platform/db/table/DBRowBinder.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/db/table/QDSimpleDBConnObject.h"

namespace platform::db {
namespace {

char* FieldAt(void* row, const DBColumnDesc& c) {
    return static_cast<char*>(row) + c.offset;
}
const char* FieldAt(const void* row, const DBColumnDesc& c) {
    return static_cast<const char*>(row) + c.offset;
}

// Whether the value fits the column; the integer value when it is one.
bool CheckCell(const DBValue& v, const DBColumnDesc& c, const DBColumnCode& code, int64_t* n,
               std::string* err) {
    // `n` is not set for NULL cells and text columns, so the caller has to start it at 0.
    if (v.isNull() || !code.isInteger())
        return true;
    if (!v.toInt(n)) {
        *err = std::string("column ") + c.name + " holds a value that is not an integer";
        return false;
    }
    if (code.type == DBColumnType::Int32 && !FitsInt32(*n)) {
        *err = std::string("column ") + c.name + " holds a value beyond 32 bits";
        return false;
    }
    return true;
}

void StoreText(const DBValue& v, const DBColumnDesc& c, const DBColumnCode& code, void* row,
               char* heapCopy, QDSimpleDBConnObject* ind, std::size_t index) {
    char* field = FieldAt(row, c);
    // Text too long for the field is cut to leave room for the terminator: with a size of 10,
    // twelve characters are stored as nine and the indicator says 9. NULL is stored as an empty
    // text and told apart by indicator -1.
    if (code.type == DBColumnType::FixedText) {
        const std::string text = v.toText();
        const std::size_t n = std::min(text.size(), code.fixedSize - 1);
        std::memcpy(field, text.data(), n);
        field[n] = '\0';
        if (ind)
            ind->setIndicator(index, v.isNull() ? -1 : static_cast<int64_t>(n));
        return;
    }
    // The old text is freed before its pointer is replaced, so the field must hold null or a new[]
    // pointer when a row is bound; an uninitialised struct would break this. A NULL cell has no
    // copy and leaves a null pointer.
    char* old = nullptr;
    std::memcpy(&old, field, sizeof old);
    delete[] old;
    std::memcpy(field, &heapCopy, sizeof heapCopy);
    if (ind) {
        ind->setIndicator(index, heapCopy ? static_cast<int64_t>(std::strlen(heapCopy)) : -1);
    }
}

}  // namespace

bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// Returns false and writes nothing when the value is beyond 32 bits for an Int32 column or the
// column is not an integer.
bool StoreIntegerField(const DBColumnDesc& c, void* row, int64_t value) {
    const DBColumnCode code = ParseColumnCode(c.code);
    if (code.type == DBColumnType::Int32) {
        if (!FitsInt32(value))
            return false;
        const int32_t v = static_cast<int32_t>(value);
        // memcpy is used because the field is known only by its byte offset, not as a typed
        // object.
        std::memcpy(FieldAt(row, c), &v, sizeof v);
        return true;
    }
    if (code.isInteger()) {
        std::memcpy(FieldAt(row, c), &value, sizeof value);
        return true;
    }
    return false;
}

bool BindRowToStruct(const DBRow& row, std::span<const DBColumnDesc> columns, void* rowStruct,
                     QDSimpleDBConnObject* ind, std::string* err) {
    // Extra result columns are allowed and ignored; cells are matched to fields by position.
    if (row.size() < columns.size()) {
        *err = "the result has " + std::to_string(row.size()) + " columns but the row struct " +
               std::to_string(columns.size());
        return false;
    }
    std::vector<int64_t> ints(columns.size(), 0);
    // Slots start as null and delete[] ignores null, so the failure paths can free the whole list
    // whichever column they stopped at.
    std::vector<char*> heap(columns.size(), nullptr);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const DBColumnCode code = ParseColumnCode(columns[i].code);
        if (!CheckCell(row[i], columns[i], code, &ints[i], err)) {
            for (char* h : heap) delete[] h;
            return false;
        }
        if (code.isHeapText() && !row[i].isNull()) {
            const std::string text = row[i].toText();
            heap[i] = new (std::nothrow) char[text.size() + 1];
            if (heap[i] == nullptr) {
                *err = "out of memory copying a text column";
                for (char* h : heap) delete[] h;
                return false;
            }
            std::memcpy(heap[i], text.c_str(), text.size() + 1);
        }
    }
    // Nothing in this second pass can refuse a value, as each was checked above. Ownership of the
    // copies passes to the struct here, so they are not freed at the end.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const DBColumnCode code = ParseColumnCode(columns[i].code);
        if (code.isInteger()) {
            // A NULL integer is stored as 0, and only the indicator, when there is one, tells it
            // from a real 0.
            StoreIntegerField(columns[i], rowStruct, row[i].isNull() ? 0 : ints[i]);
            if (ind)
                ind->setIndicator(i, row[i].isNull() ? -1 : static_cast<int64_t>(columns[i].size));
        } else {
            StoreText(row[i], columns[i], code, rowStruct, heap[i], ind, i);
        }
    }
    return true;
}

// Not an exact reverse of binding: a NULL stored as 0 or as an empty fixed text comes back as Int
// 0 or an empty Text. A null text pointer does come back as Null.
DBValue ValueOfField(const DBColumnDesc& c, const void* row) {
    const DBColumnCode code = ParseColumnCode(c.code);
    const char* field = FieldAt(row, c);
    switch (code.type) {
        case DBColumnType::Int32: {
            int32_t v = 0;
            std::memcpy(&v, field, sizeof v);
            return DBValue::Int(v);
        }
        case DBColumnType::Int64:
        case DBColumnType::Time: {
            int64_t v = 0;
            std::memcpy(&v, field, sizeof v);
            return DBValue::Int(v);
        }
        case DBColumnType::FixedText:
            // The length is bounded by the field size, so a field filled without a terminator is
            // not read past its end.
            return DBValue::Text(std::string(field, strnlen(field, code.fixedSize)));
        case DBColumnType::Text:
        case DBColumnType::Text2: {
            const char* p = nullptr;
            std::memcpy(&p, field, sizeof p);
            return p ? DBValue::Text(p) : DBValue::Null();
        }
        case DBColumnType::Invalid:
            break;
    }
    return DBValue::Null();
}

void FreeHeapTexts(std::span<const DBColumnDesc> columns, void* row) {
    for (const auto& c : columns) {
        if (!ParseColumnCode(c.code).isHeapText())
            continue;
        char* p = nullptr;
        std::memcpy(&p, FieldAt(row, c), sizeof p);
        delete[] p;
        // Clearing the pointer makes a second call harmless and lets the struct be bound again.
        p = nullptr;
        std::memcpy(FieldAt(row, c), &p, sizeof p);
    }
}

}  // namespace platform::db
