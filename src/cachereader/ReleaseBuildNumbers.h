// Build numbers of the release versions, for the service-pack versions that the cache listings
// and the cache conversion build from release ids.
#pragma once

#include "platform/version/SPVersion.h"

// 84 for release version 9, 116 for 10, 80 for 11; 0 for any other.
int GetBuildNumberFromReleaseVersion(int releaseVersion);
// Sets the version's release version to releaseId - 5 and its build number to that version's.
void SetReleaseVersionBuildFromReleaseId(_SPVersion& version, int releaseId);
