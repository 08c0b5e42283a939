// The walk over the oldest cache layout: the folder "QDUpdates" of a central cache holds one
// folder per old release ("10.0.0"), in it one folder per operating system, with the service packs
// under "ServicePacks" (folders "SP<n>[letter]") and the additional updates under "Updates". For
// each operating-system folder that holds a service pack the central server's content row
// (client 2) records the service pack and the numbers of the additional updates.
//
// The walk runs on the caller's thread with the platform's directory walker; everything it keeps
// (records, the pattern of operating-system names) lives in the walk context of one call, so
// concurrent walks share nothing.
#pragma once

#include <list>
#include <regex>
#include <set>
#include <string>

#include "platform/base/CZuError.h"
#include "platform/log/EvDebug.h"

// What one operating-system folder of an old release holds.
struct tOldReleaseCacheContent {
    int releaseId = 0;      // database release id: release number + 5
    int releaseNumber = 0;  // the number before the first "." of the release folder's name
    int osId = 0;           // row of OSTypesInfo whose name is the folder's
    std::string spName;     // service-pack folder name without "SP" ("12", "12a")
    std::set<std::string> additionalUpdates;  // update numbers, in text order
    bool spFound = false;                     // a service-pack folder was taken for the record
};

// The context of one walk.
struct tOldReleaseContent {
    explicit tOldReleaseContent(EvDebug& log) : logger(log) {}
    std::string currentPath;                 // the operating-system folder being walked
    tOldReleaseCacheContent currentRelease;  // release id and number of the release being walked
    std::list<tOldReleaseCacheContent> records;
    EvDebug& logger;
    // The pattern of the operating-system folder names, made on first use in this walk.
    std::string osPattern;
    std::regex osExpression;
};

// Walks cacheFolder + "/QDUpdates" and writes a content row of client 2 (operation 3) for each
// record with a service pack. `found` becomes true once a row was written. True unless writing a
// row failed (rows written before stay); a missing "QDUpdates" folder is no error.
bool populateDBInfoForOldReleaseCache(const std::string& cacheFolder, EvDebug& log, bool& found);

// The common first step of the callbacks: checks the inputs, gives the full path of the entry,
// the context and its logger. False when the entry is to be skipped (a file; a folder while the
// context has no record and `needsRecords`) or the inputs are missing (then `status` holds
// 0x80000008).
bool checkAndConvert(const char* parent, const char* name, bool isFolder, void* context,
                     std::string& fullPath, EvDebug*& log, tOldReleaseContent*& content,
                     CZuError& status, bool needsRecords);

// The walker's callbacks, one per level of the tree.
CZuError findReleases(const char* parent, const char* name, bool isFolder, void* context);
CZuError findOSes(const char* parent, const char* name, bool isFolder, void* context);
CZuError findSP(const char* parent, const char* name, bool isFolder, void* context);
CZuError findAddUpdates(const char* parent, const char* name, bool isFolder, void* context);

// "^(" + the operating-system folder names, in row order, joined by "|" + ")$".
std::string buildAllOSPattern();
// The id of the first operating-system row named `name`; -1 when none.
int getOSIdFromString(const std::string& name);
