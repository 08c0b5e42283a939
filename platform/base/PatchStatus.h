// The 32-bit statuses of the download engine and the code it runs on: the patch-install helpers,
// the download worker pool and the media-access objects. 0 is success; every failure is one of
// the 0x800000NN values below, plus one code for a full disk. This is the one list: a new status
// is added here, with its meaning, and never defined beside the code that returns it.
#pragma once

#include <cstdint>

namespace nPatchDownload {

inline constexpr uint32_t PATCH_STATUS_OK = 0;
inline constexpr uint32_t PATCH_STATUS_OUT_OF_MEMORY = 0x80000001;  // a buffer or object
inline constexpr uint32_t PATCH_STATUS_INVALID_INPUT = 0x80000008;  // or an unparsable update name
inline constexpr uint32_t PATCH_STATUS_UNSUPPORTED = 0x8000000C;    // an unsupported kind
inline constexpr uint32_t PATCH_STATUS_MISSING_SETTING = 0x8000000D;  // a configuration value
// Generic failure; also a bad argument or unusable source of a media-access object, and an
// object returned to the worker pool that it had not lent.
inline constexpr uint32_t PATCH_STATUS_FAILED = 0x8000000F;
inline constexpr uint32_t PATCH_STATUS_FILE_ERROR = 0x80000010;  // open, read or write; missing
// The download worker pool.
inline constexpr uint32_t PATCH_STATUS_ALREADY_INITIALIZED = 0x80000011;
inline constexpr uint32_t PATCH_STATUS_POOL_NOT_STARTED = 0x80000012;
inline constexpr uint32_t PATCH_STATUS_JOIN_FAILED = 0x80000013;
inline constexpr uint32_t PATCH_STATUS_JOIN_TIMED_OUT = 0x80000014;
inline constexpr uint32_t PATCH_STATUS_NOT_INITIALIZED = 0x80000015;
inline constexpr uint32_t PATCH_STATUS_DB_ERROR = 0x80000018;
// One status, two names: nothing free to hand out, be it a unique folder name (patch-install
// helpers) or a media-access clone (worker pool).
inline constexpr uint32_t PATCH_STATUS_NO_UNIQUE_NAME = 0x80000019;
inline constexpr uint32_t PATCH_STATUS_NO_MEDIA_ACCESS = PATCH_STATUS_NO_UNIQUE_NAME;
inline constexpr uint32_t PATCH_STATUS_INTERRUPTED = 0x8000001A;  // by the job manager
// A downloaded media's version files disagree with each other or with its information file.
inline constexpr uint32_t PATCH_STATUS_VERSION_MISMATCH = 0x8000001B;
inline constexpr uint32_t PATCH_STATUS_EXTRACT_FAILED = 0x8000001C;  // archive extraction
// The checksum walk of a cache folder reuses three numbers of the retrieval below with its own
// meaning; a status is read with the operation that returned it.
// A work record (such as a file's checksum record) could not be allocated.
inline constexpr uint32_t PATCH_STATUS_NO_WORK_RECORD = 0x8000001D;
// A work record could not be handed to the worker pool.
inline constexpr uint32_t PATCH_STATUS_NOT_QUEUED = 0x8000001E;
// A folder-structure description (the template of a fetch) does not decode.
inline constexpr uint32_t PATCH_STATUS_BAD_TEMPLATE = 0x80000021;
// The software retrieval: the free space of the software cache is used up by what is to be fetched,
// a side's check or fetch work did not finish every file, the download source's layout names no
// root folder, no folder-structure reader could be built.
inline constexpr uint32_t PATCH_STATUS_NOT_ENOUGH_SPACE = 0x8000001D;
inline constexpr uint32_t PATCH_STATUS_CHECK_INCOMPLETE = 0x8000001E;
inline constexpr uint32_t PATCH_STATUS_FETCH_INCOMPLETE = 0x8000001F;
inline constexpr uint32_t PATCH_STATUS_NO_FOLDER_ROOT = 0x80000020;
inline constexpr uint32_t PATCH_STATUS_NO_FOLDER_READER = 0x80000021;
// An INI file describes a kind of update that the caller's record cannot hold.
inline constexpr uint32_t PATCH_STATUS_WRONG_RECORD = 0x80000023;
// A file found by a folder walk does not lie below the walk's base folder.
inline constexpr uint32_t PATCH_STATUS_NO_RELATIVE_PATH = 0x80000024;
// The local disk is full: the suite's code for operating-system error 112, to which this platform
// maps ENOSPC and EDQUOT.
inline constexpr uint32_t PATCH_STATUS_DISK_FULL = 0x80070070;

// The components retrieval's names for two of these: a fetch that reported success but whose
// file is not on disk, and a description that does not decode.
inline constexpr uint32_t CR_STATUS_FILE_MISSING = PATCH_STATUS_FAILED;
inline constexpr uint32_t CR_STATUS_BAD_TEMPLATE = PATCH_STATUS_BAD_TEMPLATE;

}  // namespace nPatchDownload
