// Where an instance keeps its files. Everything an installation writes lives below its home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct HomeLayout {
    std::filesystem::path root;

    // Written by init after every step succeeded: a home without it is not ready for use.
    std::filesystem::path readyMarker() const { return root / ".home-ready"; }
    std::filesystem::path settingsFile() const { return root / "settings.ini"; }
    std::filesystem::path databaseFile() const { return root / "updatepatches.db"; }
    std::filesystem::path logFolder() const { return root / "Log Files"; }
    std::filesystem::path softwareCache() const { return root / "SoftwareCache"; }
    std::filesystem::path deployment() const { return root / "Deployment"; }
    std::filesystem::path tempFolder() const { return root / "Temp"; }
    std::filesystem::path runFolder() const { return root / "run"; }
    std::filesystem::path certFolder() const { return root / "certs"; }
};

// The home named by --home, else by the environment's UPD_HOME; nothing when neither is given.
std::optional<HomeLayout> ResolveHome(const std::string& optionValue);

}  // namespace host
