/*
 * Gives typed access to the settings and works out the names of this machine, the central server
 * and its clients. Reads fetch a value, convert or check it, and assign the caller's output as the
 * last step. The name lookups build on each other: the mangled host name falls back to the host
 * name, which falls back to the machine name. The buffer overloads run the string versions and
 * hand the result to CopyOut.
 */
#include "platform/settings/QDPlatformInfo.h"

#include <unistd.h>

#include <climits>
#include <limits>

#include "platform/settings/SettingsNames.h"
#include "platform/settings/SettingsStore.h"
#include "platform/settings/SettingsValues.h"

namespace {

using namespace platform::settings;

// Passing the limits of T to the parser is what makes the narrowing cast lossless: for int32_t,
// "3000000000" is above 2147483647 and yields 0 with the output unchanged.
template <typename T>
int GetSigned(const char* section, const char* name, T* value) {
    if (value == nullptr)
        return 0;
    const auto v =
        ReadSigned(section, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!v)
        return 0;
    *value = static_cast<T>(*v);
    return 1;
}

template <typename T>
int GetUnsigned(const char* section, const char* name, T* value) {
    if (value == nullptr)
        return 0;
    const auto v = ReadUnsigned(section, name, std::numeric_limits<T>::max());
    if (!v)
        return 0;
    *value = static_cast<T>(*v);
    return 1;
}

// A configured text that is not empty.
std::optional<std::string> Configured(const char* name) {
    // Treats an empty text as missing, so that an entry left blank in the settings does not stop a
    // fallback. getString makes no such distinction and reports an empty value as found.
    auto v = ReadValue(kBaseSection, name);
    if (v && v->empty())
        return std::nullopt;
    return v;
}

}  // namespace

int QDPlatformInfo::getNumber(const char* s, const char* n, uint32_t* v) {
    return GetUnsigned(s, n, v);
}
int QDPlatformInfo::getNumber(const char* s, const char* n, int32_t* v) {
    return GetSigned(s, n, v);
}
int QDPlatformInfo::getNumber(const char* s, const char* n, unsigned long* v) {
    return GetUnsigned(s, n, v);
}
int QDPlatformInfo::getNumber(const char* s, const char* n, long* v) {
    return GetSigned(s, n, v);
}
int QDPlatformInfo::getNumber(const char* s, const char* n, unsigned long long* v) {
    return GetUnsigned(s, n, v);
}
int QDPlatformInfo::getNumber(const char* s, const char* n, long long* v) {
    return GetSigned(s, n, v);
}

int QDPlatformInfo::getString(const char* section, const char* name, std::string* value) {
    if (value == nullptr)
        return 0;
    auto v = ReadValue(section, name);
    if (!v)
        return 0;
    *value = std::move(*v);
    return 1;
}

int QDPlatformInfo::getString(const char* section, const char* name, CZuString* value) {
    std::string text;
    // The null test must come first, since the result is assigned through the pointer.
    if (value == nullptr || getString(section, name, &text) == 0)
        return 0;
    *value = CZuString(std::move(text));
    return 1;
}

int QDPlatformInfo::getString(const char* section, const char* name, char* buffer, size_t size) {
    const auto v = ReadValue(section, name);
    if (!v)
        return 0;
    return CopyOut(*v, buffer, size, name);
}

int QDPlatformInfo::setString(const char* section, const char* name, const char* value) {
    if (section == nullptr || name == nullptr || value == nullptr)
        return 0;
    return Write(section, name, value) ? 1 : 0;
}

// setNumber also ends here, with the number already turned into decimal text.
int QDPlatformInfo::setString(const char* section, const char* name, const std::string& value) {
    if (section == nullptr || name == nullptr)
        return 0;
    return Write(section, name, value) ? 1 : 0;
}

int QDPlatformInfo::deleteField(const char* section, const char* name) {
    if (section == nullptr || name == nullptr)
        return 0;
    return Remove(section, name) ? 1 : 0;
}

int QDPlatformInfo::getRegValues(const char* key, QDRegValueList& values) {
    if (key == nullptr)
        return 0;
    auto v = ReadSection(key);
    if (!v)
        return 0;
    // The caller's list is replaced as a whole, not appended to, and keeps its old content when
    // the section cannot be read.
    values = std::move(*v);
    return 1;
}

int QDPlatformInfo::getRegValues(const char* key, QDRegValueList* values) {
    return values != nullptr ? getRegValues(key, *values) : 0;
}

int QDPlatformInfo::getRegStringFromAbsPath(const char* absKey, const char* name,
                                            std::string* value) {
    return getString(absKey, name, value);
}

int QDPlatformInfo::getRegStringFromAbsPath(const char* absKey, const char* name, char* buffer,
                                            size_t size) {
    return getString(absKey, name, buffer, size);
}

std::string QDPlatformInfo::getPhysicalMachine() {
    if (auto v = Configured(kPhysicalMachineValue))
        return *v;
    // gethostname need not terminate a name it cuts short. The array is zeroed and its last byte
    // is withheld from the call, so the text ends in a null either way.
    char host[HOST_NAME_MAX + 1] = {};
    // On failure the name is empty, which getHavrelHostName reports as 0.
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return host;
}

int QDPlatformInfo::getHavrelHostName(std::string& name) {
    auto v = Configured(kHavrelHostNameValue);
    std::string host = v ? *v : getPhysicalMachine();
    if (host.empty())
        return 0;
    name = std::move(host);
    return 1;
}

int QDPlatformInfo::getHavrelHostName(char* buffer, size_t size) {
    std::string name;
    // An unknown name returns 0 without calling CopyOut, so the buffer is then left untouched.
    return getHavrelHostName(name) != 0 ? CopyOut(name, buffer, size, kHavrelHostNameValue) : 0;
}

// Fails only when the mangled name, the host name and the machine name all come out empty.
int QDPlatformInfo::findHavrelHostNameMangled(std::string& name) {
    if (auto v = Configured(kHavrelHostNameMangledValue)) {
        name = *v;
        return 1;
    }
    return getHavrelHostName(name);
}

int QDPlatformInfo::findHavrelHostNameMangled(char* buffer, size_t size) {
    std::string name;
    return findHavrelHostNameMangled(name) != 0
               ? CopyOut(name, buffer, size, kHavrelHostNameMangledValue)
               : 0;
}

// Has no fallback: a host name would be no substitute for a client name, so the caller gets 0.
int QDPlatformInfo::findHavrelClientName(std::string& name) {
    auto v = Configured(kHavrelClientNameValue);
    if (!v)
        return 0;
    name = *v;
    return 1;
}

int QDPlatformInfo::findHavrelClientName(char* buffer, size_t size) {
    std::string name;
    return findHavrelClientName(name) != 0 ? CopyOut(name, buffer, size, kHavrelClientNameValue)
                                           : 0;
}

// Checks the central server's own names before the client table. If the server's host is "alpha"
// and its client name is "main", asking for "alpha" gives "main", whatever the table holds for
// "alpha".
int QDPlatformInfo::getClientNameFromHostName(const char* hostName, std::string& clientName) {
    if (hostName == nullptr || *hostName == '\0')
        return 0;
    std::string havrelHost;
    std::string havrelMangled;
    // The comparisons are exact, letter case included. The mangled name is looked up only when the
    // plain one does not match.
    const bool isHavrel =
        (getHavrelHostName(havrelHost) != 0 && havrelHost == hostName) ||
        (findHavrelHostNameMangled(havrelMangled) != 0 && havrelMangled == hostName);
    // This result is final: when the server has no client name configured, the answer is 0 and the
    // table is not consulted.
    if (isHavrel)
        return findHavrelClientName(clientName);
    auto v = ReadValue(kClientHostNamesSection, hostName);
    if (!v || v->empty())
        return 0;
    clientName = *v;
    return 1;
}

int QDPlatformInfo::getClientNameFromHostName(const char* hostName, char* buffer, size_t size) {
    std::string name;
    return getClientNameFromHostName(hostName, name) != 0 ? CopyOut(name, buffer, size, hostName)
                                                          : 0;
}

unsigned QDPlatformInfo::getQDPlatformType() {
    // The UINT_MAX limit keeps the cast below from cutting the number.
    const auto v = ReadUnsigned(kBaseSection, kPlatformTypeValue, UINT_MAX);
    return v ? static_cast<unsigned>(*v) : 1u;
}
