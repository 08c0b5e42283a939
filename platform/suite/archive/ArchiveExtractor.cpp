/*
 * Plans an extraction from the archive's headers, checks the plan against a byte budget, then
 * reads the archive again and carries the plan out. Plan turns each header into a PlannedEntry,
 * and CheckLinks judges the links once the list is complete. Write matches that list to the second
 * reading by index and name, so its order must stay as it was built. One Budget serves both
 * halves: declared sizes are tested against it first, then WriteData adds up the real bytes in it.
 * Write notes in CreatedEntries what is about to be made before Apply makes it, so that a failure
 * part-way can be undone.
 */
#include "platform/suite/archive/ArchiveExtractor.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <vector>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PosixIo.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/archive/ArchiveReader.h"
#include "platform/suite/archive/ConfinedFolder.h"

namespace platform::archive {
namespace {

// What the first pass decided for one entry, in archive order.
struct PlannedEntry {
    // Skipped entries stay in the list, because the second pass finds its plan by counting
    // entries; dropping one would shift all that follow.
    enum Kind { Skip, Folder, File, Symlink, HardLink } kind = Skip;
    // Stays 0 when the header gives no size, so the check before writing misses such a file and
    // the count in WriteData has to bound it.
    unsigned long long size = 0;  // a file's size as its header declares it
    std::string name;             // the entry's name as stored, to check that both passes agree
    // Components below the destination; flat extraction cuts them down to the file name alone.
    PathParts parts;              // where it lands
    std::string target;           // symbolic link: the stored target
    PathParts linkTo;             // hard link: the entry it points at
    mode_t mode = 0644;
};

// The bounds of one extraction, worked out from its options, the settings and the archive.
struct Budget {
    unsigned long long maxBytes = 0;
    unsigned long long freeReserve = 0;
    // Summed over all files of the extraction, not per entry, so many small files reach the
    // maximum just as one large file does.
    unsigned long long written = 0;
    // Bytes since free space was last looked at, also carried from one file to the next.
    unsigned long long sinceSpaceCheck = 0;
};

// The caller's option wins over the stored setting, and that over the fallback. A given 0 counts
// as given: maxRatio 0 switches the ratio bound off even when the settings hold another number.
unsigned long long Setting(const std::optional<unsigned long long>& given, const char* name,
                           unsigned long long fallback) {
    if (given)
        return *given;
    unsigned long long value = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kArchiveSection, name, &value))
        return value;
    return fallback;
}

Budget MakeBudget(const std::string& archive, const ExtractOptions& options) {
    constexpr unsigned long long kGiB = 1024ull * 1024 * 1024;
    Budget b;
    // This is the upper limit; the ratio below can lower it but not raise it.
    b.maxBytes = Setting(options.maxBytes, platform::settings::kMaxExtractBytesValue, 16 * kGiB);
    const unsigned long long ratio =
        Setting(options.maxRatio, platform::settings::kMaxExtractRatioValue, 100);
    const unsigned long long floor =
        Setting(options.ratioFloor, platform::settings::kExtractRatioFloorValue, kGiB);
    std::error_code ec;
    const unsigned long long size = std::filesystem::file_size(archive, ec);
    // Without a ratio, or when the archive's size cannot be read, only the plain maximum applies.
    if (ratio > 0 && !ec) {
        // The division tests for overflow before multiplying, since a wrapped product would give a
        // far too small bound; in that case the maximum stands in.
        const unsigned long long byRatio =
            size > std::numeric_limits<unsigned long long>::max() / ratio ? b.maxBytes
                                                                          : size * ratio;
        // With the defaults, a 4 MiB archive gets 400 MiB by ratio, which the floor lifts to 1
        // GiB; a 50 MiB archive gets 5000 MiB; a 1 GiB archive would get 100 GiB and is held to 16
        // GiB.
        b.maxBytes = std::min(b.maxBytes, std::max(byRatio, floor));
    }
    b.freeReserve = Setting(options.freeReserve, platform::settings::kExtractFreeReserveValue,
                            256ull * 1024 * 1024);
    return b;
}

// Free bytes for unprivileged writers on the file system of `path` (or its nearest existing
// parent); the maximum when it cannot be told.
unsigned long long FreeBytes(std::filesystem::path path) {
    std::error_code ec;
    // The destination may not exist yet, so the walk goes up to a folder that does. The root is
    // its own parent, and the last test ends the loop there.
    while (!path.empty() && !std::filesystem::exists(path, ec) && path != path.parent_path())
        path = path.parent_path();
    struct statvfs st {};
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0)
        return std::numeric_limits<unsigned long long>::max();
    // f_bavail counts blocks of f_frsize bytes; the cast makes the multiplication run in 64 bits
    // where the system's types are narrower.
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}

CZuError OverBudget(const std::string& archive, const std::string& what) {
    return FXErrorUtil::ErrorHResult(EFBIG, "Refused archive [" + archive + "]: " + what,
                                     FX_LOCATION);
}

// Whether `more` bytes fit: the maximum, and the free-space reserve on `destination`.
CZuError CheckBudget(const std::string& archive, const std::string& destination,
                     unsigned long long more, const Budget& budget) {
    if (more > budget.maxBytes)
        return OverBudget(archive, "it would write " + std::to_string(more) +
                                       " bytes, more than the " + std::to_string(budget.maxBytes) +
                                       " bytes an extraction may write");
    // The first comparison keeps the unsigned subtraction from wrapping when less than the reserve
    // is free. With 300 MiB free and a reserve of 256 MiB, 44 MiB may be written; 45 MiB is
    // refused.
    const unsigned long long free = FreeBytes(destination);
    if (free < budget.freeReserve || free - budget.freeReserve < more)
        return OverBudget(archive, "writing " + std::to_string(more) + " bytes would leave less " +
                                       "than the " + std::to_string(budget.freeReserve) +
                                       " bytes of free space kept in reserve");
    return CZuError::Success();
}

CZuError Refused(const std::string& name, const std::string& why) {
    return FXErrorUtil::ErrorHResult(EPERM, "Refused archive entry [" + name + "]: " + why,
                                     FX_LOCATION);
}

// Empty for an entry such as "./", so a filter without a slash is matched against an empty name
// there.
std::string BaseName(const PathParts& parts) {
    return parts.empty() ? std::string() : parts.back();
}

bool Matches(const ExtractOptions& options, const std::string& name, const PathParts& parts) {
    if (options.filter.empty())
        return true;
    if (options.filter.find('/') != std::string::npos)
        return ::fnmatch(options.filter.c_str(), JoinParts(parts).c_str(), FNM_PATHNAME) == 0;
    return ::fnmatch(options.filter.c_str(), BaseName(parts).c_str(), 0) == 0;
}

// Permission bits kept from the archive: read and write for the owner always, execute where the
// archive asks for it; never set-id or sticky bits.
mode_t FileMode(mode_t stored) {
    // One execute bit for anyone is enough: 04710 becomes 0755, while 0600 becomes 0644.
    return (stored & 0111) != 0 ? 0755 : 0644;
}

// Fills `plan` from one header without touching the disk. Names and entry types are checked first,
// and the filter and the flat layout are applied last.
CZuError PlanEntry(archive_entry* entry, const ExtractOptions& options, PlannedEntry& plan) {
    const char* rawName = archive_entry_pathname(entry);
    plan.name = rawName != nullptr ? rawName : "";
    std::string why;
    if (!SplitEntryName(plan.name, plan.parts, why))
        return Refused(plan.name, why);

    // The hard link target is looked at before the file type, because a hard link entry can also
    // carry the type of a regular file and would then be planned as one.
    const char* hardTarget = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    // Every name is checked, also those the filter will pass over: a refused entry fails the whole
    // archive, as damaged input should.
    if (hardTarget != nullptr) {
        // A target such as "." splits into no component and is refused too, since it names no file
        // to link to.
        if (!SplitEntryName(hardTarget, plan.linkTo, why) || plan.linkTo.empty())
            return Refused(plan.name, "hard link target [" + std::string(hardTarget) + "]: " + why);
        plan.kind = PlannedEntry::HardLink;
    } else if (type == AE_IFDIR) {
        plan.kind = PlannedEntry::Folder;
    } else if (type == AE_IFREG) {
        plan.kind = PlannedEntry::File;
    } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        plan.target = target != nullptr ? target : "";
        plan.kind = PlannedEntry::Symlink;
    } else {
        return Refused(plan.name, "devices, pipes and sockets are not extracted");
    }
    // Archives often hold a "./" folder entry, which is harmless as the destination exists by
    // then. The other kinds need a last component to be created under.
    if (plan.kind != PlannedEntry::Folder && plan.parts.empty())
        return Refused(plan.name, "the entry names the destination itself");
    plan.mode = FileMode(archive_entry_perm(entry));
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
        plan.size = static_cast<unsigned long long>(archive_entry_size(entry));

    if (!Matches(options, plan.name, plan.parts)) {
        plan.kind = PlannedEntry::Skip;
    } else if (!options.keepFolders) {
        // Flat extraction takes regular files only, each under its own name.
        if (plan.kind != PlannedEntry::File) {
            plan.kind = PlannedEntry::Skip;
        } else {
            // lib/x/a.dll lands as a.dll. Entries from different folders may thus share one name;
            // the later one replaces the earlier, or is passed over when overwrite is off.
            plan.parts = PathParts{BaseName(plan.parts)};
        }
    }
    return CZuError::Success();
}

// True when a proper prefix of `parts` is one of the links.
bool BelowLink(const PathParts& parts, const std::set<std::string>& links) {
    std::string prefix;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            prefix += '/';
        prefix += parts[i];
        if (links.count(prefix) != 0)
            return true;
    }
    return false;
}

// Links are checked once every link of the archive is known: a symbolic link's target must stay
// inside, and no entry may be written below a symbolic link of the same archive.
CZuError CheckLinks(const std::vector<PlannedEntry>& plans) {
    // Collected in a loop of its own, because a link may come later in the archive than the
    // entries below it. Skipped links are left out: they are not created, so nothing can pass
    // through them.
    std::set<std::string> links;
    for (const auto& plan : plans)
        if (plan.kind == PlannedEntry::Symlink)
            links.insert(JoinParts(plan.parts));
    for (const auto& plan : plans) {
        if (plan.kind == PlannedEntry::Skip)
            continue;
        // A hard link is tested at both ends, as its target is also reached by walking folders.
        if (BelowLink(plan.parts, links) ||
            (plan.kind == PlannedEntry::HardLink && BelowLink(plan.linkTo, links)))
            return Refused(plan.name, "the entry lies below a symbolic link of the archive");
        if (plan.kind != PlannedEntry::Symlink)
            continue;
        PathParts resolved;
        std::string why;
        if (!ResolveLinkTarget(plan.parts, plan.target, links, resolved, why))
            return Refused(plan.name, "link target [" + plan.target + "]: " + why);
    }
    return CZuError::Success();
}

CZuError Plan(const std::string& archive, const ExtractOptions& options,
              std::vector<PlannedEntry>& plans) {
    ArchiveReader reader;
    if (auto err = reader.Open(archive); err.IsError())
        return err;
    archive_entry* entry = nullptr;
    CZuError error;
    // Next also returns false for a damaged archive; only `error` tells that from the normal end,
    // so it must be tested after the loop.
    while (reader.Next(entry, error)) {
        PlannedEntry plan;
        if (auto err = PlanEntry(entry, options, plan); err.IsError())
            return err;
        plans.push_back(std::move(plan));
    }
    if (error.IsError())
        return error;
    // libarchive opens a file of zero bytes as an archive without entries; without this test the
    // extraction would succeed and write nothing.
    if (plans.empty() && reader.WasEmptyFile())
        return FXErrorUtil::ErrorHResult(
            EINVAL, "[" + archive + "] is an empty file, not an archive", FX_LOCATION);
    return CheckLinks(plans);
}

// Copies the current entry's data to `fd` in pieces of up to 64 KiB. On an error the file is left
// partly written, and Write's undo deals with it.
CZuError WriteData(ArchiveReader& reader, int fd, const std::string& name, Budget& budget,
                   const std::string& archive, const std::string& destination) {
    std::vector<char> buffer(64 * 1024);
    CZuError error;
    for (;;) {
        long n = reader.Read(buffer.data(), buffer.size(), error);
        if (n < 0)
            return error;
        if (n == 0)
            return CZuError::Success();
        // The bytes really written count, whatever the headers declared.
        budget.written += static_cast<unsigned long long>(n);
        budget.sinceSpaceCheck += static_cast<unsigned long long>(n);
        // Tested before the piece is written, so the excess does not reach the disk. With a
        // maximum of 100 KiB and full reads, the first 64 KiB are written and the second piece,
        // making 128 KiB, is refused.
        if (budget.written > budget.maxBytes)
            return OverBudget(archive, "it writes more than the " +
                                           std::to_string(budget.maxBytes) +
                                           " bytes an extraction may write");
        // Asking the file system at each piece would be wasteful; with full reads this comes to
        // once in 256. Other programs may use up the space meanwhile, so the check made before
        // writing is not enough.
        if (budget.sinceSpaceCheck >= 16 * 1024 * 1024) {
            budget.sinceSpaceCheck = 0;
            // Zero more bytes are asked for, because what has been written is already missing from
            // the free space; only the reserve is tested.
            if (auto err = CheckBudget(archive, destination, 0, budget); err.IsError())
                return err;
        }
        if (const int err = platform::base::WriteAll(fd, buffer.data(), static_cast<size_t>(n)))
            return FXErrorUtil::ErrorHResult(
                err, "Cannot write [" + name + "]: " + std::strerror(err), FX_LOCATION);
    }
}

// What an extraction created, so that a failed one can take it away again: every file, link
// and folder that did not exist before, in the order they were made.
class CreatedEntries {
  public:
    explicit CreatedEntries(const ConfinedFolder& folder) : m_folder(folder) {}

    // Called before `parts` (and its parents) are made: notes each that does not exist yet.
    void Note(const PathParts& parts) {
        PathParts prefix;
        for (const std::string& part : parts) {
            prefix.push_back(part);
            const std::string key = JoinParts(prefix);
            // The first answer for a path counts. Looking again after the extraction has made it
            // would find it there and prove nothing about who made it.
            if (m_known.count(key) != 0)
                continue;
            m_known.insert(key);
            // For a/b/c.txt this records a, a/b and a/b/c.txt in turn, so a parent stands before
            // its content and Remove, going backwards, empties a folder before it reaches it.
            if (!Exists(prefix))
                m_created.push_back(prefix);
        }
    }

    // Removes what was noted, newest first; folders only when empty.
    void Remove() const {
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
            PathParts parent(it->begin(), it->end() - 1);
            platform::base::UniqueFd folder;
            // Clearing up goes on past a path that cannot be opened, for example one noted but
            // never made.
            if (m_folder.OpenFolder(parent, false, folder).IsError())
                continue;
            // unlinkat without the flag removes files and links but not folders; the second call
            // removes a folder and fails if something else has been put in it.
            if (::unlinkat(folder.get(), it->back().c_str(), 0) != 0)
                ::unlinkat(folder.get(), it->back().c_str(), AT_REMOVEDIR);
        }
    }

  private:
    bool Exists(const PathParts& parts) const {
        PathParts parent(parts.begin(), parts.end() - 1);
        platform::base::UniqueFd folder;
        // A parent that is missing or cannot be walked without links means the entry is not there
        // either.
        if (m_folder.OpenFolder(parent, false, folder).IsError())
            return false;
        struct stat st {};
        return ::fstatat(folder.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Held by reference, so the ConfinedFolder must outlive this object; Write declares it first.
    const ConfinedFolder& m_folder;
    std::set<std::string> m_known;
    std::vector<PathParts> m_created;
};

CZuError Apply(const PlannedEntry& plan, ArchiveReader& reader, const ConfinedFolder& folder,
               const ExtractOptions& options, Budget& budget, const std::string& archive,
               const std::string& destination) {
    switch (plan.kind) {
        case PlannedEntry::Skip:
            return CZuError::Success();
        case PlannedEntry::Folder:
            return folder.MakeFolder(plan.parts);
        case PlannedEntry::Symlink:
            return folder.MakeSymlink(plan.parts, plan.target);
        case PlannedEntry::HardLink:
            return folder.MakeHardLink(plan.parts, plan.linkTo);
        case PlannedEntry::File: {
            platform::base::UniqueFd fd;
            // When an existing file is kept, CreateFile reports success with `skipped` set and no
            // open file. The entry's data stays unread and the reader moves past it at the next
            // header.
            bool skipped = false;
            auto err = folder.CreateFile(plan.parts, plan.mode, options.overwrite, fd, skipped);
            if (err.IsError() || skipped)
                return err;
            if (err = WriteData(reader, fd.get(), plan.name, budget, archive, destination);
                err.IsError())
                return err;
            // Some file systems report a failed write only on closing, so the result is checked
            // here instead of leaving the close to the destructor.
            if (const int e = fd.Close(); e != 0) {
                return FXErrorUtil::ErrorHResult(
                    e, "Cannot write [" + plan.name + "]: " + std::strerror(e), FX_LOCATION);
            }
            return CZuError::Success();
        }
    }
    return CZuError::Success();
}

CZuError Write(const std::string& archive, const std::string& destination,
               const ExtractOptions& options, const std::vector<PlannedEntry>& plans,
               Budget& budget) {
    std::error_code ec;
    // Must be asked before folder.Open, which creates the destination.
    const bool destinationExisted = std::filesystem::exists(destination, ec);
    ConfinedFolder folder;
    if (auto err = folder.Open(destination); err.IsError())
        return err;
    CreatedEntries created(folder);
    // Hands the error back so that a failing step can undo and return in one statement. `ec` takes
    // up a failed removal, which therefore neither throws nor hides the first error.
    auto undo = [&](CZuError err) {
        created.Remove();
        if (!destinationExisted)
            std::filesystem::remove(destination, ec);  // only when empty
        return err;
    };
    ArchiveReader reader;
    if (auto err = reader.Open(archive); err.IsError())
        return undo(err);
    archive_entry* entry = nullptr;
    CZuError error;
    size_t index = 0;
    while (reader.Next(entry, error)) {
        const char* name = archive_entry_pathname(entry);
        // The file changed between the passes: stop rather than write what was not checked.
        if (index >= plans.size() || plans[index].name != (name != nullptr ? name : ""))
            return undo(FXErrorUtil::ErrorHResult(
                EIO, "Archive [" + archive + "] changed while read", FX_LOCATION));
        // Comes before Apply, since afterwards the entry would exist and not be recorded; a
        // half-written file is thus on the list too.
        if (plans[index].kind != PlannedEntry::Skip)
            created.Note(plans[index].parts);
        if (auto err = Apply(plans[index], reader, folder, options, budget, archive, destination);
            err.IsError())
            return undo(err);
        ++index;
    }
    return error.IsError() ? undo(error) : error;
}

}  // namespace

CZuError ExtractArchive(const std::string& archive, const std::string& destination,
                        const ExtractOptions& options) {
    if (archive.empty() || destination.empty())
        return FXErrorUtil::ErrorHResult(EINVAL, "Archive or destination not given", FX_LOCATION);
    std::vector<PlannedEntry> plans;
    if (auto err = Plan(archive, options, plans); err.IsError())
        return err;
    // What the headers declare must fit before anything is written.
    Budget budget = MakeBudget(archive, options);
    unsigned long long declared = 0;
    // Each size is capped just above the maximum, so that huge declared sizes cannot wrap the sum
    // back to a small number. With a maximum of 100, an entry declaring 5000 counts as 101, which
    // is still enough for a refusal.
    for (const PlannedEntry& plan : plans)
        if (plan.kind == PlannedEntry::File)
            declared += std::min(plan.size, budget.maxBytes + 1);
    if (auto err = CheckBudget(archive, destination, declared, budget); err.IsError())
        return err;
    return Write(archive, destination, options, plans, budget);
}

}  // namespace platform::archive
