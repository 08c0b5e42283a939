/*
 * Decides in four steps whether a path can serve as a software cache, and answers with the first
 * step that fails. The order lets each refusal name the most basic cause.
 */
#include "host/home/CacheFolder.h"

#include <system_error>

#include "platform/base/PrintableText.h"

namespace host {

std::optional<std::string> WhyNotASoftwareCache(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string shown = platform::base::PrintableText(folder.string());
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A failed status query and a missing path get the same answer.
    if (ec || !fs::exists(status))
        return "no cache folder at " + shown;
    if (!fs::is_directory(status))
        return shown + " is not a folder, so not a software cache";
    // Opened only to prove the folder can be listed; its entries are not read here.
    fs::directory_iterator entries(folder, ec);
    if (ec)
        return "cannot read the cache folder " + shown + ": " + ec.message();
    // One of the two is enough, and a lookup error counts as absent.
    for (const char* top : {"QDUpdates", "QDMedia"}) {
        if (fs::is_directory(folder / top, ec))
            return std::nullopt;
    }
    return shown + " is not a software cache (it holds neither QDUpdates nor QDMedia)";
}

}  // namespace host
