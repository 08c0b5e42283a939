// CarriedOverCheck: whether what a conversion carried over is found whole at its place before the
// source that held it is removed. A copy that went well can still leave a source's entry without
// a place: a folder of the source whose name the destination holds as a file or a link cannot be
// merged into, and a file of the source whose name the destination holds already (kept, as a
// second source of the same service pack only fills in) may hold other bytes. Either way removing
// the source would lose what it holds, so each such entry is named, with why, and the source stays.
//
// The comparison never follows a link: files by their bytes, links by their text, folders by what
// they hold, entry by entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace upd::layout::convert {

// An entry of the source that is not found whole at its place.
struct Clash {
    std::string source;  // the entry in the source
    std::string why;     // what stands at its place instead, naming that place
};

// Appends to `clashes` every entry below the folder `source` (the folder itself excluded) that the
// folder `place` does not hold the same, a folder clashing once as a whole when its place is not a
// folder. Entries for which `skip` (when given) answers true, by name, are not looked at on the
// first level. 0, or the errno of a listing or read that failed (the check is then not done).
int FindClashes(const std::string& source, const std::string& place, std::vector<Clash>& clashes,
                const std::function<bool(const std::string&)>& skip = {});

}  // namespace upd::layout::convert
