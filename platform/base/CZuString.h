// The suite's text type: a std::string with the operations the library's code relies on, among
// them formatting with numbered placeholders ("{1}", "{2}", ...).
#pragma once

#include <compare>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include "platform/base/Export.h"

class CZuString {
  public:
    CZuString() = default;
    CZuString(const char* text) : m_text(text != nullptr ? text : "") {}  // null -> empty
    CZuString(std::string text) : m_text(std::move(text)) {}

    // Replaces each "{N}" (N from 1) of the pattern by the N-th argument written as a stream
    // would write it; a null character pointer writes nothing. Placeholders without an argument
    // stay as they are.
    template <typename... Args>
    static CZuString Format(const CZuString& pattern, const Args&... args) {
        std::vector<std::string> texts;
        texts.reserve(sizeof...(Args));
        (texts.push_back(ToText(args)), ...);
        return CZuString(Substitute(pattern.m_text, texts));
    }

    // Lower-cases the ASCII letters in place.
    CZuString& ToLower();
    // The index of the first occurrence of sub at or after pos; -1 when absent, when sub is null
    // or when pos lies outside the text.
    long Find(const char* sub, long pos = 0) const;

    size_t Length() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    operator const std::string&() const { return m_text; }

    CZuString& operator+=(const CZuString& other) {
        m_text.append(other.m_text.data(), other.m_text.size());
        return *this;
    }
    CZuString& operator+=(const char* text) {
        if (text != nullptr)
            m_text += text;
        return *this;
    }
    CZuString& operator+=(const std::string& text) {
        m_text += text;
        return *this;
    }

    friend bool operator==(const CZuString& a, const CZuString& b) { return a.m_text == b.m_text; }
    friend std::strong_ordering operator<=>(const CZuString& a, const CZuString& b) {
        return a.m_text.compare(b.m_text) <=> 0;
    }
    friend CZuString operator+(CZuString a, const CZuString& b) { return a += b; }
    friend std::ostream& operator<<(std::ostream& out, const CZuString& s) {
        return out << s.m_text;
    }

  private:
    template <typename T>
    static std::string ToText(const T& value) {
        if constexpr (std::is_convertible_v<const T&, const char*>) {
            const char* p = value;
            return p != nullptr ? std::string(p) : std::string();
        } else {
            std::ostringstream out;
            out << value;
            return out.str();
        }
    }
    static std::string Substitute(const std::string& pattern, const std::vector<std::string>& args);

    std::string m_text;
};
