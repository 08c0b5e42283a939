// What one sync-up of a remote cache carries.
#pragma once

enum SyncUpMode : int {
    SYNC_UPDATES = 1,   // updates only
    SYNC_PACKAGES = 2,  // install-media packages only
    SYNC_UPDATES_AND_PACKAGES = 3,
    SYNC_HOTFIXES_ONLY = 4,
};
