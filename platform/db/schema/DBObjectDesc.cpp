/*
 * Turns the short column codes of the descriptors into types and sizes, and checks names and row
 * layouts against them. ParseColumnCode is the base: CheckRowBinding parses each column's code and
 * compares the field size with what FieldSizeOfCode gives. Failures are reported through return
 * values, not exceptions of their own.
 */
#include "platform/db/schema/DBObjectDesc.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace platform::db {

DBColumnCode ParseColumnCode(const char* code) {
    DBColumnCode out;
    if (code == nullptr || code[0] == '\0')
        return out;
    const std::string c(code);
    if (c == "i") {
        out.type = DBColumnType::Int32;
    } else if (c == "b") {
        out.type = DBColumnType::Int64;
    } else if (c == "x") {
        out.type = DBColumnType::Time;
    } else if (c == "s") {
        out.type = DBColumnType::Text;
    } else if (c == "u") {
        out.type = DBColumnType::Text2;
    } else if (c[0] == 's' && c.size() <= 8) {
        // For "s129" n goes 1, 12, 129. The limit of 8 characters leaves at most seven digits, so
        // n cannot overflow. A non-digit, as in "s12a", leaves the result Invalid.
        std::size_t n = 0;
        for (std::size_t i = 1; i < c.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(c[i])))
                return out;
            n = n * 10 + static_cast<std::size_t>(c[i] - '0');
        }
        // The size counts the NUL, so 2 is the least that holds a character.
        if (n < 2)
            return out;
        out.type = DBColumnType::FixedText;
        out.fixedSize = n;
    }
    return out;
}

std::size_t FieldSizeOfCode(const DBColumnCode& code) {
    switch (code.type) {
        case DBColumnType::Int32:
            return sizeof(int32_t);
        case DBColumnType::Int64:
        case DBColumnType::Time:
            return sizeof(int64_t);
        case DBColumnType::FixedText:
            return code.fixedSize;
        case DBColumnType::Text:
        case DBColumnType::Text2:
            // The row field is a pointer, so its size does not depend on the text's length.
            return sizeof(char*);
        case DBColumnType::Invalid:
            break;
    }
    return 0;
}

bool CheckRowBinding(std::span<const DBColumnDesc> columns, std::size_t rowSize, std::string* why) {
    for (const auto& col : columns) {
        const DBColumnCode code = ParseColumnCode(col.code);
        const std::string name = col.name ? col.name : "";
        if (code.type == DBColumnType::Invalid) {
            if (why)
                *why = "column " + name + " has an invalid schema code";
            return false;
        }
        if (col.size != FieldSizeOfCode(code)) {
            if (why)
                *why = "column " + name + " has a field size that does not match its code";
            return false;
        }
        // The first test keeps the subtraction from wrapping below zero. With a row of 16 bytes, a
        // field of 8 at offset 12 fails, as only 4 bytes are left.
        if (col.offset > rowSize || rowSize - col.offset < col.size) {
            if (why)
                *why = "column " + name + " lies outside the row";
            return false;
        }
    }
    return true;
}

std::string JoinColumnNames(std::span<const DBColumnDesc> columns) {
    std::string out;
    for (const auto& col : columns) {
        if (!out.empty())
            out += ", ";
        out += col.name ? col.name : "";
    }
    return out;
}

bool IsPlainIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char ch : text) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_')
            return false;
    }
    return true;
}

}  // namespace platform::db
