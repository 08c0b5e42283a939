/*
 * Turns a printf format and its arguments into a list of tokens that keeps literal text apart from
 * converted values. TokenizeFormat walks the format once; at each conversion ReadSpec parses
 * flags, width, precision and length, and Conversion picks the function that takes the argument in
 * its C type. Both draw on the same argument list, so they have to run strictly in the order of
 * the format. The first error ends the walk with false and a message.
 */
#include "platform/db/statement/DBFormatTokens.h"

#include <sys/types.h>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace platform::db::detail {
namespace {

enum class Length { None, hh, h, l, ll, j, z, t, L };

struct Spec {
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    Length length = Length::None;
    char conv = 0;
};

// printf's own text for one conversion, from a spec without '*'.
template <typename T>
std::string Print(const Spec& s, const char* lengthText, T value) {
    // The specifier is rebuilt from the parsed parts, with the length that fits the widened value:
    // %5hd becomes %5lld. The caller must therefore pass a value of the type that lengthText and
    // conv call for.
    std::string f = "%" + s.flags;
    if (s.width >= 0)
        f += std::to_string(s.width);
    if (s.precision >= 0)
        f += "." + std::to_string(s.precision);
    f += lengthText;
    f += s.conv;
    // The first call only measures; the second writes into a buffer with one extra byte for the
    // terminator, which resize then cuts off. A length of 0 is normal, as for %.0d with the value
    // 0.
    const int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), f.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool ReadSpec(const char*& p, va_list ap, Spec* s, std::string* err) {
    // The grouping flag (') is dropped: a separator inside a number would change the SQL.
    while (*p && std::string("-+ #0'").find(*p) != std::string::npos) {
        if (*p != '\'')
            s->flags += *p;
        ++p;
    }
    if (*p == '*') {
        ++p;
        // A star takes its int before the converted value, as in printf. A negative width means
        // left-justified: -8 becomes the flag - and width 8.
        s->width = va_arg(ap, int);
        if (s->width < 0) {
            s->flags += '-';
            s->width = -s->width;
        }
    } else {
        while (*p >= '0' && *p <= '9') s->width = (s->width < 0 ? 0 : s->width) * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        s->precision = 0;
        if (*p == '*') {
            ++p;
            s->precision = va_arg(ap, int);
            if (s->precision < 0)
                s->precision = -1;
        } else {
            while (*p >= '0' && *p <= '9') s->precision = s->precision * 10 + (*p++ - '0');
        }
    }
    // Print allocates at least as much as the width asks for, so this cap keeps a format or a
    // starred argument from demanding a huge buffer.
    if (s->width > 4096 || s->precision > 4096) {
        *err = "a field width or precision in the format is too large";
        return false;
    }
    // The two-letter lengths are tested first; otherwise %hhd would be read as length h with
    // conversion letter h.
    if (p[0] == 'h' && p[1] == 'h') {
        s->length = Length::hh;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        s->length = Length::ll;
        p += 2;
    } else if (*p == 'h') {
        s->length = Length::h, ++p;
    } else if (*p == 'l') {
        s->length = Length::l, ++p;
    } else if (*p == 'q') {
        s->length = Length::ll, ++p;
    } else if (*p == 'j') {
        s->length = Length::j, ++p;
    } else if (*p == 'z' || *p == 'Z') {
        s->length = Length::z, ++p;
    } else if (*p == 't') {
        s->length = Length::t, ++p;
    } else if (*p == 'L') {
        s->length = Length::L, ++p;
    }
    if (*p == '\0') {
        *err = "the format ends inside a conversion";
        return false;
    }
    s->conv = *p++;
    return true;
}

bool SignedConversion(const Spec& s, va_list ap, FormatToken* t) {
    long long v = 0;
    // Small types arrive promoted to int, so they're read as int and then narrowed: %hhd with 300
    // gives 44, as printf does.
    switch (s.length) {
        case Length::hh:
            v = static_cast<signed char>(va_arg(ap, int));
            break;
        case Length::h:
            v = static_cast<short>(va_arg(ap, int));
            break;
        case Length::l:
            v = va_arg(ap, long);
            break;
        case Length::ll:
            v = va_arg(ap, long long);
            break;
        case Length::j:
            v = va_arg(ap, intmax_t);
            break;
        case Length::z:
            v = va_arg(ap, ssize_t);
            break;
        case Length::t:
            v = va_arg(ap, ptrdiff_t);
            break;
        default:
            v = va_arg(ap, int);
            break;
    }
    t->type = FormatToken::Type::Integer;
    t->value = DBValue::Int(v);
    t->text = Print(s, "ll", v);
    return true;
}

bool UnsignedConversion(const Spec& s, va_list ap, FormatToken* t) {
    unsigned long long v = 0;
    switch (s.length) {
        case Length::hh:
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
        case Length::h:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
        case Length::l:
            v = va_arg(ap, unsigned long);
            break;
        case Length::ll:
            v = va_arg(ap, unsigned long long);
            break;
        case Length::j:
            v = va_arg(ap, uintmax_t);
            break;
        case Length::z:
            v = va_arg(ap, size_t);
            break;
        case Length::t:
            v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
            break;
        default:
            v = va_arg(ap, unsigned);
            break;
    }
    t->type = FormatToken::Type::Integer;
    t->decimal = s.conv == 'u';
    // Numbers above the signed 64-bit maximum are kept as decimal digits, so 18446744073709551615
    // becomes text. An Integer token can thus hold a Text value. For %x with 255, value is the
    // number 255 while text is ff.
    if (v <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        t->value = DBValue::Int(static_cast<int64_t>(v));
    } else {
        t->value = DBValue::Text(std::to_string(v));
    }
    t->text = Print(s, "ll", v);
    return true;
}

bool FloatingConversion(const Spec& s, va_list ap, FormatToken* t, std::string* err) {
    long double v = s.length == Length::L ? va_arg(ap, long double) : va_arg(ap, double);
    if (!std::isfinite(v)) {
        *err = "a floating value in the format is not finite";
        return false;
    }
    t->type = FormatToken::Type::Floating;
    t->text = Print(s, "L", v);
    // The value is the printed text, so the format's precision decides what is kept: 3.14159 with
    // %.2f gives 3.14.
    t->value = DBValue::Text(t->text);
    return true;
}

bool TextConversion(const Spec& s, va_list ap, FormatToken* t, std::string* err) {
    t->type = FormatToken::Type::Text;
    if (s.conv == 'c') {
        if (s.length == Length::l) {
            *err = "wide characters are not accepted in a database text";
            return false;
        }
        const char ch = static_cast<char>(va_arg(ap, int));
        t->text = Print(s, "", static_cast<int>(static_cast<unsigned char>(ch)));
        t->value = DBValue::Text(t->text);
        return true;
    }
    if (s.length == Length::l) {
        *err = "wide texts are not accepted in a database text";
        return false;
    }
    const char* v = va_arg(ap, const char*);
    // A null pointer never reaches snprintf: it gives a Null value with empty text, and any width
    // is ignored. An empty string stays a Text value, so the two can be told apart.
    if (v == nullptr) {
        t->text.clear();
        t->value = DBValue::Null();
        return true;
    }
    t->text = Print(s, "", v);
    t->value = DBValue::Text(t->text);
    return true;
}

bool Conversion(const Spec& s, va_list ap, FormatToken* t, std::string* err) {
    switch (s.conv) {
        case 'd':
        case 'i':
            return SignedConversion(s, ap, t);
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            return UnsignedConversion(s, ap, t);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return FloatingConversion(s, ap, t, err);
        case 's':
        case 'c':
            return TextConversion(s, ap, t, err);
        case 'n':
            *err = "%n is never accepted in a database text";
            return false;
        case 'p':
            *err = "%p is never accepted in a database text";
            return false;
        default:
            *err = std::string("unknown conversion %") + s.conv + " in a database text";
            return false;
    }
}

}  // namespace

bool TokenizeFormat(const char* fmt, va_list apIn, std::vector<FormatToken>* out,
                    std::string* err) {
    out->clear();
    if (fmt == nullptr)
        return true;
    va_list ap;
    // Reading from a copy leaves the caller's list where it was. Each path from here on has to
    // reach va_end, which is why errors end the loop through ok instead of returning.
    va_copy(ap, apIn);
    bool ok = true;
    FormatToken plain;
    auto flushPlain = [&] {
        // Plain text is gathered until a conversion succeeds or the walk ends, so a%%b%d gives one
        // Plain token a%b and then the Integer, and %d%d gives no empty token in between.
        if (!plain.text.empty())
            out->push_back(std::move(plain));
        plain = FormatToken{};
    };
    for (const char* p = fmt; *p && ok;) {
        if (*p != '%') {
            plain.text += *p++;
            continue;
        }
        if (p[1] == '%') {
            plain.text += '%';
            p += 2;
            continue;
        }
        ++p;
        Spec spec;
        FormatToken conv;
        ok = ReadSpec(p, ap, &spec, err) && Conversion(spec, ap, &conv, err);
        if (ok) {
            flushPlain();
            out->push_back(std::move(conv));
        }
    }
    // Also runs after an error, so out then holds the tokens read before it; callers must go by
    // the result, not by out.
    flushPlain();
    va_end(ap);
    return ok;
}

}  // namespace platform::db::detail
