#include "host/home/CacheUpdateFiles.h"

#include <map>
#include <string>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

// The number of a service pack folder ("SP10"); -1 for any other name.
int ServicePackNumber(const std::string& name) {
    if (name.size() < 3 || name.size() > 7 || name.compare(0, 2, "SP") != 0 ||
        name.find_first_not_of("0123456789", 2) != std::string::npos)
        return -1;
    return std::stoi(name.substr(2));
}

// Whether the file is an update's INI file: "<update>/Config/update.ini" or
// "UpdateINI/<update>.ini".
bool IsUpdateIniFile(const fs::path& file) {
    const std::string parent = file.parent_path().filename().string();
    return (file.filename() == "update.ini" && parent == "Config") ||
           (parent == "UpdateINI" && file.extension() == ".ini");
}

// The service-pack folder a file lies in below `release` ("<OS folder>/ServicePacks/SP10"), as
// the ServicePacks folder and the number; an empty folder for a file of no service pack.
std::pair<fs::path, int> ServicePackOf(const fs::path& release, const fs::path& file) {
    fs::path walked = release;
    bool afterServicePacks = false;
    for (const fs::path& part : file.lexically_relative(release)) {
        if (afterServicePacks)
            return {walked, ServicePackNumber(part.string())};
        walked /= part;
        afterServicePacks = part == "ServicePacks";
    }
    return {fs::path(), -1};
}

// The highest SP<v> folder of a ServicePacks folder.
int NewestServicePack(const fs::path& servicePacks) {
    int newest = -1;
    std::error_code ec;
    for (fs::directory_iterator it(servicePacks, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            newest = std::max(newest, ServicePackNumber(it->path().filename().string()));
    }
    return newest;
}

}  // namespace

std::vector<ReleaseUpdateFiles> UpdateFilesOf(const fs::path& root,
                                              const std::vector<CacheReleaseFolder>& folders) {
    std::vector<ReleaseUpdateFiles> releases;
    for (const CacheReleaseFolder& folder : folders) {
        if (folder.sideBySide)
            continue;
        ReleaseUpdateFiles counted{folder};
        const fs::path release = root / folder.folder;
        std::map<fs::path, int> newest;  // per ServicePacks folder
        std::error_code ec;
        for (fs::recursive_directory_iterator it(release, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || it->is_symlink(typeError) ||
                !IsUpdateIniFile(it->path()))
                continue;
            ++counted.files;
            const auto [servicePacks, number] = ServicePackOf(release, it->path());
            if (servicePacks.empty())
                continue;
            auto found = newest.find(servicePacks);
            if (found == newest.end())
                found = newest.emplace(servicePacks, NewestServicePack(servicePacks)).first;
            if (number < found->second)
                ++counted.ofOlderServicePacks;
        }
        releases.push_back(counted);
    }
    return releases;
}

}  // namespace host
