/*
 * Maps release ids to release versions and build numbers through a fixed table; id 16 gives
 * version 11 and build 80, id 17 gives version 12 and build 0.
 */
#include "src/cachereader/ReleaseBuildNumbers.h"

int GetBuildNumberFromReleaseVersion(int releaseVersion) {
    switch (releaseVersion) {
        case 9:
            return 84;
        case 10:
            return 116;
        case 11:
            return 80;
        default:
            return 0;
    }
}

void SetReleaseVersionBuildFromReleaseId(_SPVersion& version, int releaseId) {
    const int releaseVersion = releaseId - 5;
    version.setReleaseVersion(releaseVersion);
    version.setBuildNumber(GetBuildNumberFromReleaseVersion(releaseVersion));
}
