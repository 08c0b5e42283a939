// Internal: storing the INI facts of updates (UpdatePatches::PatchInformation) as PatchINI rows,
// one per release, operating system and update number.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/db/schema/DBProcedureRegistry.h"

class CNMessageBase;

namespace platform::db::procedures::clientcache {

// What a run of stores into one release and operating system knows without asking the database:
// whether the table held no row of that release and OS when the run began, and the keys of the
// rows the run stored since. While both hold, an update whose key the run has not stored has no
// row yet, and its lookup is spared. Names are compared without case and trailing blanks, so that
// a doubt always leads to the lookup.
class PatchINIStoreRun {
  public:
    explicit PatchINIStoreRun(bool startedEmpty) : m_startedEmpty(startedEmpty) {}
    // Whether the update of `number` (when above 0) or else `name` certainly has no row.
    bool CertainlyAbsent(int64_t number, const std::string& name) const;
    // Records the keys of a row the run stored.
    void Stored(int64_t number, const std::string& name);

  private:
    static std::string Folded(const std::string& name);
    bool m_startedEmpty;
    std::set<int64_t> m_numbers;
    std::set<std::string> m_names;
};

// Adds or replaces the row of one update. The update is found by its number (field 2, else the
// number in its name), or by its name when it has none; a message with neither fails. Its
// service-pack text, unless empty or "0", joins the row's Servicepacks list (comma-separated,
// each service pack once). Obsoletes and Requires of an existing row are kept.
bool StorePatchInformation(DBProcedureCall& call, int64_t releaseId, int64_t osId,
                           const CNMessageBase& info, PatchINIStoreRun* run = nullptr);

}  // namespace platform::db::procedures::clientcache
