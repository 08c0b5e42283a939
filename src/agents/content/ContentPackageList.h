// Package-id lists of the remote-cache content configuration: texts of decimal package ids
// separated by commas, written with a comma after every id.
//
// The functions keep no state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EvDebug;

namespace upd::agents {

// Appends the ids of `text` to `ids`; empty items (a trailing comma) are skipped and blanks
// around an id are allowed. False, with the offending item in `badItem`, when an item is not a
// whole decimal number of 32 bits: a garbled list must not turn into package ids no one chose.
// `ids` keeps what was appended before the bad item.
bool ParsePackageIds(const std::string& text, std::vector<uint32_t>& ids, std::string& badItem);

// Each id in decimal followed by ","; "" for no ids.
std::string JoinPackageIds(const std::vector<uint32_t>& ids);

// Whom an adjusted list is for, which the log line names.
enum class AdjustedListOf { SelectedPackages, ClientPackages };

// Lets the database adjust a package list for a remote operation
// (SimAdjustPkgListForRemoteOperation with the list and six zeros). A returned list replaces `list`
// (logged); a database error is logged and leaves `list` as it was; a null or missing answer leaves
// it too.
void AdjustPkgListForRemoteOperation(EvDebug& log, const char* function, long jobId,
                                     std::string& list, AdjustedListOf whose);

}  // namespace upd::agents
