/*
 * Builds a sample client folder in which each update's date and bytes are computed from the
 * options alone, so equal options give equal files. A package folder or file that cannot be
 * written ends the run with false, and what was written before it stays. Nothing is deleted, so
 * .upd files from an earlier run with more updates remain.
 */
#include "tools/samplecache/ClientFolder.h"

#include <filesystem>
#include <fstream>

namespace samplecache {
namespace {

constexpr int64_t kDaySecs = 86400;

bool WriteText(const std::filesystem::path& file, const std::string& text, std::string& error) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing pushes the buffered bytes out before the test, so a failed open and a failed write
    // both show up here.
    if (!out.flush()) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace

bool WriteClientFolder(const std::string& folder, const ClientFolderOptions& options,
                       std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder);
    fs::create_directories(root / "PushInstall", ec);
    for (const int id : options.packageIds) {
        const fs::path package = root / "Packages" / std::to_string(id);
        fs::create_directories(package / "Updates", ec);
        if (ec) {
            error = "cannot create " + (package / "Updates").string() + ": " + ec.message();
            return false;
        }
        if (!WriteText(package / "ServicePack", std::to_string(options.servicePack) + "\n", error))
            return false;
        // For package 702 and the default base time, k = 1 gives 11.upd, dated 1700086400, with
        // bytes starting at 'b' because 703 % 26 is 1.
        for (int k = 1; k <= options.updates; ++k) {
            std::string text =
                "installed " + std::to_string(options.installedAt + k * kDaySecs) + "\n";
            for (int i = 0; i < options.fileSize; ++i)
                text += static_cast<char>('a' + (id + k + i) % 26);
            if (!WriteText(package / "Updates" / (std::to_string(10 + k) + ".upd"), text, error))
                return false;
        }
    }
    return true;
}

}  // namespace samplecache
