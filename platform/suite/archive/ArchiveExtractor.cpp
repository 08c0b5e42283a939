#include "platform/suite/archive/ArchiveExtractor.h"

#include <archive_entry.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/base/FXErrorUtil.h"
#include "platform/suite/archive/ArchiveReader.h"
#include "platform/suite/archive/ConfinedFolder.h"

namespace platform::archive {
namespace {

// What the first pass decided for one entry, in archive order.
struct PlannedEntry {
    enum Kind { Skip, Folder, File, Symlink, HardLink } kind = Skip;
    std::string name;    // the entry's name as stored, to check that both passes agree
    PathParts parts;     // where it lands
    std::string target;  // symbolic link: the stored target
    PathParts linkTo;    // hard link: the entry it points at
    mode_t mode = 0644;
};

CZuError Refused(const std::string& name, const std::string& why) {
    return FXErrorUtil::ErrorHResult(EPERM, "Refused archive entry [" + name + "]: " + why,
                                     FX_LOCATION);
}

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
    return (stored & 0111) != 0 ? 0755 : 0644;
}

CZuError PlanEntry(archive_entry* entry, const ExtractOptions& options, PlannedEntry& plan) {
    const char* rawName = archive_entry_pathname(entry);
    plan.name = rawName != nullptr ? rawName : "";
    std::string why;
    if (!SplitEntryName(plan.name, plan.parts, why))
        return Refused(plan.name, why);

    const char* hardTarget = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    // Every name is checked, also those the filter will pass over: a refused entry fails the whole
    // archive, as damaged input should.
    if (hardTarget != nullptr) {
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
    if (plan.kind != PlannedEntry::Folder && plan.parts.empty())
        return Refused(plan.name, "the entry names the destination itself");
    plan.mode = FileMode(archive_entry_perm(entry));

    if (!Matches(options, plan.name, plan.parts)) {
        plan.kind = PlannedEntry::Skip;
    } else if (!options.keepFolders) {
        // Flat extraction takes regular files only, each under its own name.
        if (plan.kind != PlannedEntry::File) {
            plan.kind = PlannedEntry::Skip;
        } else {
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
    std::set<std::string> links;
    for (const auto& plan : plans)
        if (plan.kind == PlannedEntry::Symlink)
            links.insert(JoinParts(plan.parts));
    for (const auto& plan : plans) {
        if (plan.kind == PlannedEntry::Skip)
            continue;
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
    while (reader.Next(entry, error)) {
        PlannedEntry plan;
        if (auto err = PlanEntry(entry, options, plan); err.IsError())
            return err;
        plans.push_back(std::move(plan));
    }
    if (error.IsError())
        return error;
    if (plans.empty() && reader.WasEmptyFile())
        return FXErrorUtil::ErrorHResult(
            EINVAL, "[" + archive + "] is an empty file, not an archive", FX_LOCATION);
    return CheckLinks(plans);
}

CZuError WriteData(ArchiveReader& reader, int fd, const std::string& name) {
    std::vector<char> buffer(64 * 1024);
    CZuError error;
    for (;;) {
        long n = reader.Read(buffer.data(), buffer.size(), error);
        if (n < 0)
            return error;
        if (n == 0)
            return CZuError::Success();
        if (const int err = platform::base::WriteAll(fd, buffer.data(), static_cast<size_t>(n));
            err != 0)
            return FXErrorUtil::ErrorHResult(
                err, "Cannot write [" + name + "]: " + std::strerror(err), FX_LOCATION);
    }
}

CZuError Apply(const PlannedEntry& plan, ArchiveReader& reader, const ConfinedFolder& folder,
               const ExtractOptions& options) {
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
            bool skipped = false;
            auto err = folder.CreateFile(plan.parts, plan.mode, options.overwrite, fd, skipped);
            if (err.IsError() || skipped)
                return err;
            if (err = WriteData(reader, fd.get(), plan.name); err.IsError())
                return err;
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
               const ExtractOptions& options, const std::vector<PlannedEntry>& plans) {
    ConfinedFolder folder;
    if (auto err = folder.Open(destination); err.IsError())
        return err;
    ArchiveReader reader;
    if (auto err = reader.Open(archive); err.IsError())
        return err;
    archive_entry* entry = nullptr;
    CZuError error;
    size_t index = 0;
    while (reader.Next(entry, error)) {
        const char* name = archive_entry_pathname(entry);
        // The file changed between the passes: stop rather than write what was not checked.
        if (index >= plans.size() || plans[index].name != (name != nullptr ? name : ""))
            return FXErrorUtil::ErrorHResult(EIO, "Archive [" + archive + "] changed while read",
                                             FX_LOCATION);
        if (auto err = Apply(plans[index], reader, folder, options); err.IsError())
            return err;
        ++index;
    }
    return error;
}

}  // namespace

CZuError ExtractArchive(const std::string& archive, const std::string& destination,
                        const ExtractOptions& options) {
    if (archive.empty() || destination.empty())
        return FXErrorUtil::ErrorHResult(EINVAL, "Archive or destination not given", FX_LOCATION);
    std::vector<PlannedEntry> plans;
    if (auto err = Plan(archive, options, plans); err.IsError())
        return err;
    return Write(archive, destination, options, plans);
}

}  // namespace platform::archive
