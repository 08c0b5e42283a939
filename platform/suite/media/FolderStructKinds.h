// The file kinds by which the folder-structure reader (IFolderStruct.h) is asked where a file of a
// cache lies. The numbers are the reader's own; FolderLayout.h draws the default layout of each.
#pragma once

namespace UpdatePatches {

enum FileType : int {
    eVersionFile = 1,                   // the media version file of a service pack
    eCUConfigurationFile = 9,           // "CUConfiguration.xml" of a cumulative update pack
    eMaintenanceReleasesInfoFile = 15,  // "MaintenanceReleasesInfo.xml" of a pack
    eUpdatesInfoFile = 16,              // the updates information of a service pack
};

}  // namespace UpdatePatches
