// FamilyMover: one family folder of the old layout ("Windows" or "Unix" of a regular or staging
// cache) carried over into its service pack's media root, in named steps: the media root found,
// the entries that cannot be carried over named, each OS folder cleared of stale hotfixes and put
// in place, the loose entries copied, everything carried over checked at its place, the copies
// flushed, and only then the source removed. Each step that fails logs why and ends its failure
// step (platform/log/FailureStep.h), so that the line it logged first is the run's cause.
//
// A family folder that holds no OS folder carries nothing over: an empty one is removed, one that
// holds entries of its own (a notes file, say) stays with them, as nothing is removed that was not
// carried over.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/version/SPVersion.h"

namespace upd::layout::convert {

class CacheConverter;
struct Clash;

// What became of one family folder.
enum class FamilyMove {
    kMoved,    // everything it held was carried over (or it was empty); it is gone
    kKept,     // what could be carried over was; it stays for what could not (reported)
    kClashes,  // entries carried over are not found whole at their place; it stays (reported)
    kFailed,   // a step failed (logged, the cause recorded); it stays
};

// Whether an outcome lets the conversion go on.
inline bool Succeeded(FamilyMove outcome) {
    return outcome == FamilyMove::kMoved || outcome == FamilyMove::kKept;
}

// The OS folders a family folder holds, by OS id (links and other-family folders left out).
std::map<int, std::string> OSFoldersIn(const std::string& family, bool windows);

// The entries of a family folder named for an OS that its conversion does not carry over: links
// (never followed out of the cache) and OS folders of the other family, each with why it stays.
std::vector<std::pair<std::string, std::string>> OSEntriesKept(const std::string& family,
                                                               bool windows);

class FamilyMover {
  public:
    FamilyMover(CacheConverter& converter, const std::string& source, bool windows,
                const _SPVersion& sp, bool keepExisting);
    FamilyMover(const FamilyMover&) = delete;
    FamilyMover& operator=(const FamilyMover&) = delete;

    // Moves the family; `mediaRoot` is set to the family's media root once it is known.
    FamilyMove Run(const std::set<int>& osIds, std::string& mediaRoot);

  private:
    // An OS folder put in place, with what its report line says once it is found whole there.
    struct Copied {
        std::string oldFolder;
        std::string newFolder;
        bool fromStaging = false;
        bool added = false;
    };

    // Names the step under way in the report (a stopped run tells it), as each step begins.
    void SetStep(const std::string& step);
    bool FindMediaRoot();
    void NoteEntriesKept();
    std::map<int, std::string> FoldersToCarry(const std::set<int>& osIds) const;
    bool CarryOSFolder(int id, const std::string& name);
    // No OS folder was carried over: an empty source goes, one with entries of its own stays.
    FamilyMove NothingCarried();
    bool CopyLoose();
    // kMoved when every entry carried over is whole at its place, else kClashes or kFailed.
    FamilyMove CheckCarriedOver(std::vector<Clash>& clashes);
    void ReportCopied(const std::vector<Clash>& clashes);
    FamilyMove KeepForClashes(const std::vector<Clash>& clashes);
    bool FlushCopies();
    FamilyMove RemoveSource(const std::string& why);

    CacheConverter& m_converter;
    const std::string m_source;
    const bool m_windows;
    const char* const m_family;
    const _SPVersion m_sp;
    const bool m_keepExisting;
    std::string m_mediaRoot;
    std::vector<std::pair<std::string, std::string>> m_kept;
    std::vector<Copied> m_copied;
};

}  // namespace upd::layout::convert
