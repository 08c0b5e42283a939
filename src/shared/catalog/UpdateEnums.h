// Small enumerations shared by the naming rules and the path builders.
#pragma once

// What isUpdateFileStrValid checks a name as; the values equal the ids of UpdateTypesInfo.
enum UPDATETYPE : int {
    UPDATETYPE_SERVICEPACK = 0,
    UPDATETYPE_UPDATE = 1,
};

// Where a service-pack or update name was found.
enum UPDATE_FILE_LOC : int {
    UPDATE_FILE_LOC_REMOTE = 0,  // the remote download site: self-extracting files ending ".exe"
    UPDATE_FILE_LOC_LOCAL = 1,   // the local software cache: folders or files without ".exe"
};

// The platform family of a media or push location.
enum PushUpdOSType : int {
    PushUpdOSType_Windows = 1,  // folder "Windows"
    PushUpdOSType_Unix = 2,     // folder "Unix"
};
