/*
 * Answers what the process works for, where its folders are and which central server it knows. The
 * focus is the one piece of state held here, behind a shared mutex; the other answers are looked
 * up on each call, directly or through QDPlatformInfo. An empty configured text counts as missing,
 * so the fallbacks apply to it too.
 */
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "platform/base/InstanceHome.h"
#include "platform/settings/QDPI_Base.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/SettingsValues.h"

namespace {

using namespace platform::settings;

// The focus set in this process; readers take a shared lock and copy the text.
struct Focus {
    std::shared_mutex mutex;
    std::optional<std::string> name;
};

Focus& TheFocus() {
    // Built on the first call, and thread-safe by the language, so it is ready even for a caller
    // that runs during static initialization.
    static Focus focus;
    return focus;
}

std::optional<std::string> ConfiguredText(const char* name) {
    auto v = ReadValue(kBaseSection, name);
    if (v && v->empty())
        return std::nullopt;
    return v;
}

}  // namespace

std::string QDPI_Focus::getFocus() {
    {
        // The text is copied under the lock, and the block ends before the settings are read, so a
        // slow read does not hold up setFocus.
        Focus& f = TheFocus();
        std::shared_lock<std::shared_mutex> lock(f.mutex);
        if (f.name)
            return *f.name;
    }
    return ConfiguredText(kInstanceNameValue).value_or("");
}

void QDPI_Focus::setFocus(const char* name) {
    Focus& f = TheFocus();
    std::unique_lock<std::shared_mutex> lock(f.mutex);
    if (name == nullptr || *name == '\0') {
        f.name.reset();
    } else {
        f.name = name;
    }
}

unsigned QDPI_Base::getPlatformType() {
    return QDPlatformInfo::getQDPlatformType();
}

std::string QDPI_Base::getVeltraneTempDirectory() {
    if (auto v = ConfiguredText(kTempFolderValue))
        return *v;
    const auto home = platform::base::InstanceHome();
    return home.empty() ? std::string() : (home / "Temp").string();
}

int QDPI_Base::getVeltraneTempDirectory(char* buffer, size_t size) {
    const std::string dir = getVeltraneTempDirectory();
    return dir.empty() ? 0 : CopyOut(dir, buffer, size, kTempFolderValue);
}

std::string QDPI_Base::getVeltraneHome() {
    if (auto v = ConfiguredText(kVeltraneHomeValue))
        return *v;
    return platform::base::InstanceHome().string();
}

unsigned long QDPI_Havrel::getTrelloxId() {
    unsigned long id = 0;
    // A configured 0 and a missing id look the same to the caller.
    return QDPlatformInfo::getNumber(kBaseSection, kTrelloxIdValue, &id) != 0 ? id : 0;
}

int QDPI_Havrel::getHavrelHostName(std::string& name) {
    return QDPlatformInfo::getHavrelHostName(name);
}

int QDPI_Havrel::getHavrelHostName(char* buffer, size_t size) {
    return QDPlatformInfo::getHavrelHostName(buffer, size);
}
