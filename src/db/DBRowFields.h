// The fields of a generated row struct (X_t): the C++ type of each schema code, chosen at compile
// time from the code text, and the per-field operations of the struct's constructor, destructor
// and copies.
//   "i"        int32_t           set to 0
//   "b", "x"   int64_t           set to 0
//   "sN"       char[N]           set to the empty text (every byte cleared)
//   "s", "u"   char* (new[])     null; owned by the row: freed by its destructor, copied deeply
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace upd::db {

// A schema code as a template argument: FieldOf<"s129">.
template <std::size_t N>
struct CodeText {
    char text[N] = {};
    constexpr CodeText(const char (&s)[N]) {  // NOLINT: implicit by design
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

enum class FieldKind { Int32, Int64, Fixed, Heap, Invalid };

struct FieldShape {
    FieldKind kind = FieldKind::Invalid;
    std::size_t size = 0;  // N of "sN"
};

constexpr FieldShape ShapeOfCode(const char* code) {
    if (code[0] == '\0')
        return {};
    if (code[1] == '\0') {
        switch (code[0]) {
            case 'i':
                return {FieldKind::Int32, 0};
            case 'b':
            case 'x':
                return {FieldKind::Int64, 0};
            case 's':
            case 'u':
                return {FieldKind::Heap, 0};
            default:
                return {};
        }
    }
    if (code[0] != 's')
        return {};
    std::size_t n = 0;
    for (const char* p = code + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return {};
        n = n * 10 + static_cast<std::size_t>(*p - '0');
    }
    return n >= 2 ? FieldShape{FieldKind::Fixed, n} : FieldShape{};
}

template <CodeText C>
struct FieldTypeOf {
    static constexpr FieldShape shape = ShapeOfCode(C.text);
    static_assert(shape.kind != FieldKind::Invalid, "invalid schema code in a column list");
    using type = std::conditional_t<
        shape.kind == FieldKind::Int32, int32_t,
        std::conditional_t<shape.kind == FieldKind::Int64, int64_t,
                           std::conditional_t<shape.kind == FieldKind::Heap, char*,
                                              char[shape.size != 0 ? shape.size : 1]>>>;
};

template <CodeText C>
using FieldOf = typename FieldTypeOf<C>::type;

inline void ClearField(int32_t& f) {
    f = 0;
}
inline void ClearField(int64_t& f) {
    f = 0;
}
inline void ClearField(char*& f) {
    f = nullptr;
}
template <std::size_t N>
void ClearField(char (&f)[N]) {
    std::memset(f, 0, N);
}

inline void FreeField(int32_t&) {}
inline void FreeField(int64_t&) {}
inline void FreeField(char*& f) {
    delete[] f;
    f = nullptr;
}
template <std::size_t N>
void FreeField(char (&)[N]) {}

inline void CopyField(int32_t& to, const int32_t& from) {
    to = from;
}
inline void CopyField(int64_t& to, const int64_t& from) {
    to = from;
}
template <std::size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
    to[N - 1] = '\0';
}
// A deep copy; allocates before it frees, so a failed allocation leaves `to` as it was.
inline void CopyField(char*& to, char* const& from) {
    char* copy = nullptr;
    if (from != nullptr) {
        const std::size_t len = std::strlen(from);
        copy = new char[len + 1];
        std::memcpy(copy, from, len + 1);
    }
    delete[] to;
    to = copy;
}

}  // namespace upd::db
