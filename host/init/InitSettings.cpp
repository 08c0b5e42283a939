// init step: the settings through which the library finds the instance's folders and identity.
// Values that describe where the home's folders are follow the home on --force (the home may have
// moved); values that are the instance's own data (its name, identity, levels) are written only
// when missing, so an existing home keeps them.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "host/init/InitSteps.h"
#include "platform/base/InstanceHome.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace host {
namespace {

using namespace platform::settings;

struct SettingValue {
    std::string section;
    std::string name;
    std::string value;
    bool followsHome;  // rewritten on --force
};

std::string MachineName() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    return host;
}

std::vector<SettingValue> InitialSettings(const HomeLayout& home) {
    const std::string machine = MachineName();
    const std::string shortName = machine.substr(0, machine.find('.'));
    const std::string instance = "Instance001";
    const std::string machineKey = MachineKey(instance, machine);
    return {
        {kBaseSection, kVeltraneHomeValue, home.root.string(), true},
        {kBaseSection, kHomeValue, home.root.string(), true},
        {kBaseSection, kTempFolderValue, home.tempFolder().string(), true},
        {kSoftwareCacheSection, kHomeValue, home.softwareCache().string(), true},
        {kBaseSection, kInstanceNameValue, instance, false},
        {kBaseSection, kHavrelClientNameValue, shortName, false},
        {kBaseSection, kPlatformTypeValue, "1", false},
        {kBaseSection, kTrelloxIdValue, "2", false},
        {kProductSection, kProductVersionValue, "11.0.0", false},
        {machineKey, kHostNameValue, machine, false},
        {kDebugLevelSection, kDebugLevelValue, "1", false},
    };
}

// A connection string the home may keep: one the database layer understands, and without a
// password, since settings.ini is a plain file (libpq reads passwords from a .pgpass file).
bool UsableConnectionString(const std::string& text, std::ostream& err) {
    platform::db::DBConnectInfo info;
    std::string why;
    if (!platform::db::ParseConnectionString(text, &info, &why)) {
        err << "init: --database: " << why << "\n";
        return false;
    }
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t scheme = lower.find("://");
    const std::size_t at = lower.find('@');
    const bool uriPassword =
        scheme != std::string::npos && at != std::string::npos &&
        lower.substr(scheme + 3, at - scheme - 3).find(':') != std::string::npos;
    if (lower.find("password") != std::string::npos || uriPassword) {
        err << "init: --database: the connection string holds a password; keep it in a .pgpass "
               "file (PGPASSFILE) instead, so that no password is stored in settings.ini\n";
        return false;
    }
    return true;
}

}  // namespace

bool InitSettings(const InitContext& ctx) {
    platform::base::SetInstanceHome(ctx.home.root);
    std::vector<SettingValue> values = InitialSettings(ctx.home);
    if (!ctx.database.empty()) {
        if (!UsableConnectionString(ctx.database, ctx.err))
            return false;
        // Given on the command line, so it replaces what the home had.
        values.push_back({platform::db::kDBSettingsSection, platform::db::kDBConnectionValue,
                          ctx.database, true});
    }
    int written = 0;
    for (const SettingValue& s : values) {
        std::string current;
        const bool present =
            QDPlatformInfo::getString(s.section.c_str(), s.name.c_str(), &current) != 0;
        const bool fromCommandLine = s.section == platform::db::kDBSettingsSection;
        if (present && (current == s.value || !((ctx.refresh || fromCommandLine) && s.followsHome)))
            continue;
        if (QDPlatformInfo::setString(s.section.c_str(), s.name.c_str(), s.value) == 0) {
            ctx.err << "init: cannot write the setting [" << s.section << "\\" << s.name << "] to "
                    << ctx.home.settingsFile().string() << "\n";
            return false;
        }
        ++written;
    }
    ctx.out << "init: settings: " << written << " value(s) written to "
            << ctx.home.settingsFile().string() << "\n";
    return true;
}

}  // namespace host
