// The result of a file, folder or session operation: a code (0 = success), a text and the place in
// the code where the error was made. A plain value, returned by value and never thrown.
#pragma once

#include <string>

class CZuError {
  public:
    CZuError() = default;  // success
    CZuError(long code, std::string text = {}, std::string location = {})
        : m_code(code), m_text(std::move(text)), m_location(std::move(location)) {}

    static CZuError Success() { return CZuError(); }

    // errno-like codes, or 0x800000NN statuses; 0 means success.
    long GetErrorCode() const { return m_code; }
    const std::string& GetErrorText() const { return m_text; }
    // "file:line" of the code that made the error; empty for success.
    const std::string& GetLocation() const { return m_location; }

    bool IsSuccess() const { return m_code == 0; }
    bool IsError() const { return m_code != 0; }

    friend bool operator==(const CZuError&, const CZuError&) = default;

  private:
    long m_code = 0;
    std::string m_text;
    std::string m_location;
};
