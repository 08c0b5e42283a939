// The platform's settings and identity, read from and written to the instance's settings.ini
// (see SettingsStore.h). Sections are plain names ("UpdateFlags", "Base") or registry-style
// absolute keys ("SOFTWARE\...\Machines\host"); value names keep their type letter.
// Results: 1 when the value was read or written, 0 otherwise. Outputs are written only on
// success, so "missing" is told apart from 0. Nothing here throws.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/Export.h"

using QDRegValueList = std::vector<std::pair<std::string, std::string>>;

class QDPlatformInfo {
  public:
    // Numbers: decimal, or hexadecimal with "0x". A text that is not a number, or one that does
    // not fit the caller's type, is logged and not read.
    static int getNumber(const char* section, const char* name, uint32_t* value);
    static int getNumber(const char* section, const char* name, int32_t* value);
    static int getNumber(const char* section, const char* name, unsigned long* value);
    static int getNumber(const char* section, const char* name, long* value);
    static int getNumber(const char* section, const char* name, unsigned long long* value);
    static int getNumber(const char* section, const char* name, long long* value);

    UPD_EXPORT static int getString(const char* section, const char* name, std::string* value);
    static int getString(const char* section, const char* name, std::string& value) {
        return getString(section, name, &value);
    }
    static int getString(const char* section, const char* name, CZuString* value);
    // Into a buffer of `size` bytes: a value that does not fit is not read (the buffer becomes "")
    // and is logged, so a cut path is never used.
    static int getString(const char* section, const char* name, char* buffer, size_t size);

    template <std::integral T>
    static int setNumber(const char* section, const char* name, T value) {
        return setString(section, name, std::to_string(value));
    }
    static int setString(const char* section, const char* name, const char* value);
    UPD_EXPORT static int setString(const char* section, const char* name,
                                    const std::string& value);
    // Removes the value; 1 when it existed and is gone.
    UPD_EXPORT static int deleteField(const char* section, const char* name);
    static int deleteValue(const char* section, const char* name) {
        return deleteField(section, name);
    }

    // Every value of the key, in file order; 0 when the key does not exist.
    static int getRegValues(const char* key, QDRegValueList& values);
    static int getRegValues(const char* key, QDRegValueList* values);
    // A string value under an absolute registry-style key.
    static int getRegStringFromAbsPath(const char* absKey, const char* name, std::string* value);
    static int getRegStringFromAbsPath(const char* absKey, const char* name, char* buffer,
                                       size_t size);

    // This machine's name: the setting "Base"/"sPhysicalMachine", else the host name.
    static std::string getPhysicalMachine();
    // The central server's host name ("Base"/"sHavrelHostName", else this machine's name).
    static int getHavrelHostName(char* buffer, size_t size);
    UPD_EXPORT static int getHavrelHostName(std::string& name);
    // The central server's mangled network host name ("Base"/"sHavrelHostNameMangled", else its
    // host name).
    static int findHavrelHostNameMangled(std::string& name);
    static int findHavrelHostNameMangled(char* buffer, size_t size);
    // The central server's client name ("Base"/"sHavrelClientName"); 0 when not configured.
    static int findHavrelClientName(char* buffer, size_t size);
    UPD_EXPORT static int findHavrelClientName(std::string& name);
    // The client name of a host: the central server's client name for its own host names, else
    // the value of that host name in section "ClientHostNames"; 0 when unknown.
    static int getClientNameFromHostName(const char* hostName, char* buffer, size_t size);
    static int getClientNameFromHostName(const char* hostName, std::string& clientName);
    // The local platform type ("Base"/"nPlatformType", 1 = central server when not set).
    static unsigned getQDPlatformType();
};
