/*
 * Reads and changes a client installation that lives entirely in folders:
 * Packages/<id>/ServicePack holds a number, and Packages/<id>/Updates/<id>.upd stands for one
 * installed update. Nothing is cached, so each call lists the disk afresh and sees what an earlier
 * call left there. Installing, removing and reporting all start from the listing of packages,
 * which passes over names that are not ids. Changes are made file by file without rollback: after
 * a failure, what was already done stays done. There is no locking here, so callers that change
 * the same folder must take turns.
 */
#include "tools/peer/commands/InstalledClient.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace peer {
namespace {

namespace fs = std::filesystem;

// A positive decimal id, or 0.
int IdOf(const std::string& text) {
    // Nine digits at most keeps the value within an int, so stoi cannot throw; "0" also ends up as
    // 0, the mark for no id.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(text);
}

// The time an update file says it was installed; false when its first line is not
// "installed <time>".
bool InstalledTime(const fs::path& file, int64_t& time) {
    std::ifstream in(file, std::ios::binary);
    std::string word;
    // Both reads must succeed and the word must match: "installed 500" gives 500, while an empty
    // file or "installed soon" gives false.
    return static_cast<bool>(in >> word >> time) && word == "installed";
}

// The ids of a package's installed updates, ascending, with their files.
std::vector<std::pair<int, fs::path>> Updates(const fs::path& package) {
    std::vector<std::pair<int, fs::path>> updates;
    std::error_code ec;
    // With the error code, a missing Updates folder yields an empty range instead of an exception,
    // so the package simply has no updates.
    for (const auto& entry : fs::directory_iterator(package / "Updates", ec)) {
        const fs::path& file = entry.path();
        // Only the last extension counts: "12.upd" gives 12, but "12.upd.tmp", a file
        // InstallUpdates has not yet renamed, has the extension ".tmp" and is passed over.
        const int id = file.extension() == ".upd" ? IdOf(file.stem().string()) : 0;
        if (id != 0 && entry.is_regular_file(ec))
            updates.emplace_back(id, file);
    }
    // Pairs compare by id first, as numbers, so 9 comes before 10.
    std::sort(updates.begin(), updates.end());
    return updates;
}

}  // namespace

std::vector<int> InstalledClient::Packages() const {
    std::vector<int> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder / "Packages", ec)) {
        const int id = IdOf(entry.path().filename().string());
        if (id != 0 && entry.is_directory(ec))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string InstalledClient::UpdateString(int packageId) const {
    std::ifstream in(PackageFolder(packageId) / "ServicePack");
    int servicePack = 0;
    if (!(in >> servicePack))
        return "";
    std::string text = "ServicePack:" + std::to_string(servicePack);
    const auto updates = Updates(PackageFolder(packageId));
    // The text must stay free of spaces, because the report's parser reads a package's update
    // string as a single word.
    for (std::size_t i = 0; i < updates.size(); ++i)
        text += (i == 0 ? ";AdditionalUpdates:" : ",") + std::to_string(updates[i].first);
    return text;
}

int InstalledClient::RemoveUpdates(std::optional<int64_t> installedAfter, std::string& why) const {
    int removed = 0;
    for (const int package : Packages()) {
        for (const auto& [id, file] : Updates(PackageFolder(package))) {
            int64_t time = 0;
            // Without a time every update goes and its file is not even read. With one, an update
            // stamped exactly at the limit stays (limit 100: 100 stays, 101 goes), and so does one
            // whose time cannot be read.
            if (installedAfter && (!InstalledTime(file, time) || time <= *installedAfter))
                continue;
            std::error_code ec;
            // remove also returns false, with no error set, when the file has vanished since the
            // listing; that counts as a failure too, with no system reason in the text.
            if (!fs::remove(file, ec)) {
                why = "cannot remove " + file.string() + (ec ? ": " + ec.message() : "");
                return -1;
            }
            ++removed;
        }
    }
    return removed;
}

int InstalledClient::InstallUpdates(const std::vector<int>& updateIds, int64_t now,
                                    std::string& why) const {
    // All ids are checked before the disk is touched. The upper limit is the largest nine-digit
    // number, the longest IdOf accepts, so every update written here can be listed again.
    for (const int id : updateIds)
        if (id <= 0 || id > 999999999) {
            why = "no update has the id " + std::to_string(id);
            return -1;
        }
    const std::vector<int> packages = Packages();
    if (packages.empty()) {
        why = "no package is installed";
        return -1;
    }
    int changed = 0;
    for (const int package : packages) {
        bool touched = false;
        const fs::path folder = PackageFolder(package) / "Updates";
        std::error_code ec;
        // A failure here surfaces below, when the temporary file cannot be opened.
        fs::create_directories(folder, ec);
        for (const int id : updateIds) {
            const fs::path file = folder / (std::to_string(id) + ".upd");
            // Keeps the old installation time, and makes an id given twice in the list harmless.
            if (fs::exists(file, ec))
                continue;
            // Written aside and renamed, so that a report never reads half an update.
            const fs::path temp = folder / (std::to_string(id) + ".upd.tmp");
            {
                // The inner block closes the stream, and so writes out its buffer, before the file
                // gets its final name.
                std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                out << "installed " << now << "\n";
                if (!out) {
                    why = "cannot write " + temp.string();
                    return -1;
                }
            }
            fs::rename(temp, file, ec);
            if (ec) {
                why = "cannot install " + file.string() + ": " + ec.message();
                return -1;
            }
            touched = true;
        }
        // Counts packages, not updates: three new updates on two packages give 2, and repeating
        // the same job gives 0.
        changed += touched ? 1 : 0;
    }
    return changed;
}

bool InstalledClient::RemovePackage(int packageId, std::string& why) const {
    const fs::path folder = PackageFolder(packageId);
    std::error_code ec;
    // Tested first because remove_all treats a missing folder as success.
    if (!fs::is_directory(folder, ec)) {
        why = "package " + std::to_string(packageId) + " is not installed";
        return false;
    }
    fs::remove_all(folder, ec);
    if (ec) {
        why = "cannot remove " + folder.string() + ": " + ec.message();
        return false;
    }
    return true;
}

std::string PatchLevelDescription(const InstalledClient& client, const std::string& name) {
    std::ostringstream out;
    if (!name.empty())
        out << "client " << name << "\n";
    for (const int package : client.Packages()) {
        const std::string level = client.UpdateString(package);
        // A package whose service pack cannot be read is left out of the report altogether.
        if (!level.empty())
            out << "package " << package << " " << level << "\n";
    }
    return out.str();
}

}  // namespace peer
