/*
 * Both entry points build a sorted pool of relative paths, one from a manifest and one by walking
 * a folder on disk, and hand it to the same routine. That routine first draws all its choices from
 * the seed, taking each drawn path out of the pool so that no file gets two roles. It fills the
 * report next and changes the disk last, in the order remove, append, create. After a failed disk
 * step the report therefore lists what was planned, of which a part may be done.
 */
#include "tools/samplecache/SampleMutation.h"
#include "platform/base/ReleaseLayout.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using platform::base::IsSideBySideRelease;
using platform::base::kLastQDUpdatesRelease;

namespace samplecache {
namespace {

namespace fs = std::filesystem;

// When head is longer than text, compare sees just the shorter text and finds them unequal, so the
// answer is false without a length check.
bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// The folders whose files a checksum walk reports, from the units written: a payload folder of a
// service pack of releases 16 and above, or the Updates folder of a release-15 OS.
std::vector<std::string> WalkedFolders(const SampleManifest& manifest) {
    // Several updates of one OS lead to the same folder; the set keeps it once.
    std::set<std::string> folders;
    for (const ManifestUnit& unit : manifest.units) {
        if (unit.kind == "sp" && IsSideBySideRelease(unit.releaseId)) {
            folders.insert(unit.path + "/Windows/BinaryPayload32/");
            folders.insert(unit.path + "/Windows/BinaryPayload/");
            folders.insert(unit.path + "/Unix/");
        } else if (unit.kind == "update" && unit.releaseId == kLastQDUpdatesRelease) {
            // The slash before "Updates" keeps the leading "QDUpdates/" from matching. A path
            // "QDUpdates/10.0.0/X/Updates/U" gives "QDUpdates/10.0.0/X/Updates/".
            const std::size_t updates = unit.path.rfind("/Updates/");
            if (updates != std::string::npos)
                folders.insert(unit.path.substr(0, updates) + "/Updates/");
        }
    }
    return {folders.begin(), folders.end()};
}

bool IsCandidate(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (!StartsWith(path, folder))
            continue;
        // Below Unix/ only inside an OS folder, never directly in it.
        const bool unixFamily =
            folder.size() >= 5 && folder.compare(folder.size() - 5, 5, "Unix/") == 0;
        // The search starts right after the folder's own text: for a folder ending in "Unix/",
        // "readme.txt" has no further slash and is refused, while "X/a.so" passes.
        return !unixFamily || path.find('/', folder.size()) != std::string::npos;
    }
    return false;
}

// splitmix64: small, and the same sequence on every machine.
uint64_t Next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes `count` paths out of `pool` at positions drawn from the seed.
std::vector<std::string> Draw(std::vector<std::string>& pool, int count, uint64_t& state) {
    std::vector<std::string> drawn;
    for (int i = 0; i < count && !pool.empty(); ++i) {
        // The pool shrinks with every draw, so the divisor must be its current size. The loop
        // condition has already ruled out an empty pool, which would mean dividing by zero.
        const std::size_t at = static_cast<std::size_t>(Next(state) % pool.size());
        drawn.push_back(pool[at]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Sorted output keeps the report readable and independent of the order in which the positions
    // came up.
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

bool WriteBytes(const fs::path& file, const std::string& bytes, bool append) {
    std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
    // The flush pushes buffered bytes out before the result is taken. A failed open leaves the
    // stream in a failed state, so it is reported here as well.
    return static_cast<bool>(out.flush());
}

// Draws the changes from the sorted pool of candidate paths (relative to `root`) and makes them.
bool MutatePool(const std::string& root, std::vector<std::string> pool,
                const MutationOptions& options, MutationReport& report, std::string& error) {
    // Added files count too, because each uses up an untouched neighbour from the pool: the
    // defaults 2 + 2 + 2 need at least six candidates.
    const int wanted = options.removed + options.changed + options.added;
    if (options.removed < 0 || options.changed < 0 || options.added < 0 ||
        static_cast<int>(pool.size()) < wanted) {
        error = "the cache has " + std::to_string(pool.size()) +
                " files that a mutation may touch, fewer than the " + std::to_string(wanted) +
                " asked for";
        return false;
    }
    // The three draws and the names of new files share this state, so reordering them would change
    // the outcome for a given seed.
    uint64_t state = options.seed;
    report.removed = Draw(pool, options.removed, state);
    report.changed = Draw(pool, options.changed, state);
    // New files go beside files that stay as they are, so that their folder still exists.
    for (const std::string& beside : Draw(pool, options.added, state)) {
        const fs::path path = fs::path(beside).parent_path() /
                              ("extra-" + std::to_string(Next(state) % 100000) + ".bin");
        report.added.push_back(path.generic_string());
    }
    std::error_code ec;
    for (const std::string& path : report.removed) {
        // remove also returns false, with no error code, when the file does not exist, so a
        // manifest that no longer matches the disk fails here.
        if (!fs::remove(fs::path(root) / path, ec)) {
            error = "cannot remove " + path;
            return false;
        }
    }
    for (const std::string& path : report.changed) {
        // Appending keeps the old bytes and makes the file longer, so its size changes along with
        // its content.
        if (!WriteBytes(fs::path(root) / path, "\nchanged by the mutation\n", true)) {
            error = "cannot change " + path;
            return false;
        }
    }
    for (const std::string& path : report.added) {
        if (!WriteBytes(fs::path(root) / path, "a file the central cache does not hold\n", false)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace

bool MutateSampleCache(const std::string& root, const SampleManifest& manifest,
                       const MutationOptions& options, MutationReport& report, std::string& error) {
    const std::vector<std::string> folders = WalkedFolders(manifest);
    std::vector<std::string> pool;
    for (const ManifestFile& file : manifest.files)
        if (IsCandidate(file.path, folders))
            pool.push_back(file.path);
    // Positions are drawn by index, so sorting ties the choice to the set of paths and not to the
    // order in which the manifest lists them.
    std::sort(pool.begin(), pool.end());
    return MutatePool(root, std::move(pool), options, report, error);
}

bool MutateFolder(const std::string& folder, const MutationOptions& options, MutationReport& report,
                  std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = folder + " is not a folder";
        return false;
    }
    std::vector<std::string> pool;
    // An error on opening the folder or on moving to the next entry ends the loop through ec
    // instead of throwing; the check below turns it into a failure.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so the second test is what keeps links to files out of
        // the pool.
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            pool.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    if (ec) {
        error = "cannot read " + folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; without sorting, one seed could pick different files on
    // different systems.
    std::sort(pool.begin(), pool.end());
    return MutatePool(folder, std::move(pool), options, report, error);
}

}  // namespace samplecache
