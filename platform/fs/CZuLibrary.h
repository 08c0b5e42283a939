// A shared library loaded by absolute path, and the symbols looked up in it. The library is
// unloaded when the object goes: symbols taken from it must not be used after that.
#pragma once

#include <string>

#include "platform/base/CZuError.h"

class CZuLibrary {
  public:
    CZuLibrary() = default;
    ~CZuLibrary();
    CZuLibrary(const CZuLibrary&) = delete;
    CZuLibrary& operator=(const CZuLibrary&) = delete;

    // Loads the library; only absolute paths of existing regular files are accepted, so that no
    // search path decides which code runs.
    CZuError Load(const char* absolutePath);
    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of the symbol, or null (the reason is then the last error).
    void* GetFunction(const char* name);
    void* GetProcAddress(const char* name) { return GetFunction(name); }
    void Unload();

    const CZuError& GetLastError() const { return m_error; }
    long GetErrorCode() const { return m_error.GetErrorCode(); }
    const std::string& GetErrorText() const { return m_error.GetErrorText(); }

  private:
    void* m_handle = nullptr;
    CZuError m_error;
};
