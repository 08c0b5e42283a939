#pragma once
// The binary request and reply records of message subsystem 0x3C000000.
//
// Plain records as the session layer's XDR filters expect them (QDSPFilters.h): 32- and 64-bit
// integers, texts as pointers to separately allocated zero-terminated strings (null is "no text",
// distinct from ""), and counted arrays as a 32-bit count followed by a pointer to that many
// elements (null when the count is 0). A record that code builds does not own its texts and
// arrays: the code that builds it frees them. A record that a filter decoded owns them, and
// QDSP_FreeRecord (or the filter run with XDR_FREE) frees them.
#include <cstdint>

// The message subsystem of every record below: the high byte of each message id.
inline constexpr std::uint32_t QDSP_SUBSYSTEM = 0x3C000000;

// Message ids of the records (request, then reply).
enum QDSPMessageType : std::uint32_t {
    QDSP_MSG_REMOTE_SP_UPDATE_RSP = 0x3C000002,       // QDSP_RemoteSPUpdateRsp
    QDSP_MSG_REMOTE_SP_INFO_REQ = 0x3C000003,         // QDSP_RemoteSPInfoReq (reply 0x3C000002)
    QDSP_MSG_CHECK_SPACE_REQ = 0x3C000009,            // QDSP_CheckSpaceReq
    QDSP_MSG_CHECK_SPACE_RSP = 0x3C00000A,            // QDSP_CheckSpaceRsp
    QDSP_MSG_REMOTE_CACHE_REQ = 0x3C000010,           // QDSP_RemoteCacheReq
    QDSP_MSG_REMOTE_CACHE_RSP = 0x3C000011,           // QDSP_RemoteCacheRsp
    QDSP_MSG_REMOTE_SP_UPDATE_REQ = 0x3C000012,       // QDSP_RemoteSPUpdateReq80
    QDSP_MSG_UA_REMOTE_UPDATE_REQ = 0x3C000013,       // QDSP_UARemoteUpdateReq
    QDSP_MSG_UA_REMOTE_UPDATE_RSP = 0x3C000014,       // QDSP_UARemoteUpdateRsp
    QDSP_MSG_REMOTE_COPY_REQ = 0x3C000015,            // QDSP_RemoteCopyReq
    QDSP_MSG_REMOTE_COPY_RSP = 0x3C000016,            // QDSP_RemoteCopyRsp
    QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ = 0x3C000017,  // QDSP_GetRemoteCacheInfoReq
    QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP = 0x3C000018,  // QDSP_GetRemoteCacheInfoRsp
    QDSP_MSG_INSTALLED_PACKAGES_REQ = 0x3C000019,     // QDSP_InstalledPackagesReq
    QDSP_MSG_INSTALLED_PACKAGES_RSP = 0x3C00001A,     // QDSP_InstalledPackagesRsp
    QDSP_MSG_SYNC_REMOTE_CACHE_REQ = 0x3C00001B,      // QDSP_SyncRemoteCacheReq
    QDSP_MSG_SYNC_REMOTE_CACHE_RSP = 0x3C00001C,      // QDSP_SyncRemoteCacheRsp
};

// Limits every decoded count and text is held to (besides the bytes actually received).
inline constexpr std::uint32_t QDSP_MAX_TEXT = 1024 * 1024;
inline constexpr std::uint32_t QDSP_MAX_ENTRIES = 1000000;
inline constexpr int QDSP_RELEASES = 3;     // release records of a cache listing
inline constexpr int QDSP_OS_RECORDS = 14;  // OS records of a release record (OS ids 0..13)
inline constexpr int QDSP_UA_TEXTS = 10;    // texts of QDSP_UARemoteUpdateReq

// --- patch-level report (0x3C000012) and its reply (0x3C000002) ---

struct QDSP_PlatformPatchInfo {
    char* package;       // package name, or for release ids above 13 the package id in decimal
    char* updateString;  // "ServicePack:..;AdditionalUpdates:..;MissingUpdates:.."
};

struct QDSP_RemoteSPUpdateReq80 {
    std::int32_t jobId;
    std::int32_t jobStatus;
    std::int32_t unused3;
    std::int32_t localValue;  // set by the local report path, not read by the server
    char* localText;          // set by the local report path, not read by the server
    char* clientHost;
    char* clientName;
    std::uint32_t packageCount;
    QDSP_PlatformPatchInfo* packages;
    std::int32_t unused10;
    std::uint64_t unused11;
};

struct QDSP_RemoteSPUpdateRsp {
    char* errorText;      // null when the report was stored
    std::int32_t status;  // 0 stored, 1 not stored, 100 below the baseline
};

// --- requests and replies of the outbound exchange ---

struct QDSP_RemoteSPInfoReq {
    char* remoteHostName;
};

struct QDSP_CheckSpaceReq {
    char* path;
    std::uint64_t requiredKB;
};

struct QDSP_CheckSpaceRsp {
    std::int32_t status;  // 0 enough space
    std::uint64_t availableKB;
};

// --- cache listing of the releases up to id 14 ---

struct QDSP_UpdateName {
    char* name;
};

struct QDSP_INIInfoForPatch {
    char* name;
    char* packages;
    char* rebootPackages;
    char* requiredUpdates;
    char* obsoletes;
    char* aliasName;
    std::uint64_t spaceRequired;
    std::int32_t isSPUpdate;  // 0 or 1
};

struct QDSP_UpdatesForOS {
    std::int32_t osId;
    char* spText;          // short service-pack text; null without a service pack
    std::int32_t spValid;  // 1 valid, 0 not
    std::uint32_t additionalCount;
    QDSP_UpdateName* additional;
    std::uint32_t spUpdateCount;
    QDSP_UpdateName* spUpdates;
    std::uint32_t iniCount;
    QDSP_INIInfoForPatch* ini;
};

struct QDSP_UpdatesForVersion {
    std::int32_t releaseId;  // 0: the record carries no release
    QDSP_UpdatesForOS os[QDSP_OS_RECORDS];
    std::uint32_t needOSCount;
    std::int32_t* needOS;
};

struct QDSP_UpdatesAtCache {
    QDSP_UpdatesForVersion releases[QDSP_RELEASES];
};

struct QDSP_RemoteCacheReq {
    char* cachePath;
    char* userName;
    char* password;
    std::uint32_t opCode;
    QDSP_UpdatesAtCache cache;
    std::uint64_t jobId;
};

struct QDSP_RemoteCacheRsp {
    std::int32_t status;  // 0 success
    char* message;        // logged when present
    QDSP_UpdatesAtCache cache;
};

// --- update request to an update agent (0x3C000013) ---

struct QDSP_PatchInfo {
    std::uint32_t flag;  // the package record's flag byte
    char* name;          // the package record's name
};

struct QDSP_UARemoteUpdateReq {
    char* texts[QDSP_UA_TEXTS];  // fields 1 to 10; 7 and 8 may be null
    std::int32_t flag1;
    std::uint32_t patchCount;
    QDSP_PatchInfo* patches;
    std::int32_t flag2;
    std::int32_t flag3;
    std::int32_t jobId;
    std::int32_t mode;
    std::int32_t value4;
    std::int32_t value5;
};

struct QDSP_UARemoteUpdateRsp {
    std::int32_t status;
    char* errorText;
};

// --- remote copy notice (0x3C000015) ---

struct QDSP_RemoteCopyReq {
    std::int32_t operation;  // always 1
    char* destinationPath;
    char* unixUserName;  // may be null
};

struct QDSP_RemoteCopyRsp {
    std::int32_t status;
};

// --- update-agent questions (0x3C000017, 0x3C00001B) ---

struct QDSP_GetRemoteCacheInfoReq {
    std::int32_t reserved;  // not read
};

struct QDSP_GetRemoteCacheInfoRsp {
    char* cachePath;
    char* userName;
    char* password;  // as stored in the agent row
    QDSP_UpdatesAtCache cache;
    std::int32_t status;  // 0 answered, 1 failed
    char* errorText;
};

struct QDSP_SyncRemoteCacheReq {
    std::int32_t reserved;  // not read
};

struct QDSP_SyncRemoteCacheRsp {
    char* text;           // null when the sync ran
    std::int32_t status;  // 0 synced, 1 failed, 2 not an update agent
};

// --- installed-package sync with a client (0x3C000019) ---

struct QDSP_InstalledPackagesReq {
    std::int32_t reserved;  // always 0
};

struct QDSP_InstalledPackagesRsp {
    std::int32_t status;  // 1: the client failed
    char* errorText;
    std::uint32_t packageCount;
    char** packages;  // each may be null
};
