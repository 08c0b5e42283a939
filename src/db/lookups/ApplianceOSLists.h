// The appliance operating systems that a remote cache's clients run, as the database records them
// (procedure simGetApplianceOSes): the whole list, the Unix part filtered for the feature release
// being prepared, and the Windows part (Windows systems and SQL servers).
//
// These are the bodies of the update server's members of the same names; the server calls them
// with its own log so that their lines carry its job id. The remote-cache content configuration
// reads the whole list and the repository data of Unix appliance caches reads the Unix list, so
// they live here, below the update server, the remote caches and the cache layout code alike.
//
// Results: 0 success, 1 failure (a database error while reading); callers test for non-zero. An
// empty answer is no failure. Each call builds its own statement outside any transaction and
// keeps no state.
#pragma once

class EvDebug;
class FullVersion;
namespace UpdatePatches {
class QDApplianceOSInfoList;
}

namespace upd::db {

// The first feature release (FullVersion field 2) for which "frel-" appliance systems are
// prepared; below it only "rhel-" systems are.
inline constexpr long long kFirstFeatureReleaseForFrel = 23;

// On success replaces the entries of `list` by every appliance OS of the client, in the
// database's order (an empty list when there is none). On failure `list` is left untouched.
int GetQDApplianceOSListFromDB(EvDebug& log, int clientId,
                               UpdatePatches::QDApplianceOSInfoList& list);

// Appends to `list` the Unix appliance OSes (main type 0) that apply to `version`, the version
// for which appliance patches are prepared: every "rhel-" system, and "frel-" systems from
// feature release 23 on (prefixes compared case-sensitively). Entries already in `list` stay in
// front. On failure nothing is appended.
int GetQDApplainceUnixOSListFromDB(EvDebug& log, int clientId,
                                   UpdatePatches::QDApplianceOSInfoList& list,
                                   FullVersion& version);

// Appends to `list` the appliance OSes of every main type other than Unix (SQL servers and
// Windows). On failure nothing is appended.
int GetQDApplainceWindowsOSListFromDB(EvDebug& log, int clientId,
                                      UpdatePatches::QDApplianceOSInfoList& list);

}  // namespace upd::db
