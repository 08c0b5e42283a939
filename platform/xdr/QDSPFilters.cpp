/*
 * Spells out the wire layout of each record as a chain of primitive calls, and the order of the
 * calls is the format. A chain stops at its first failure, and the fields after it stay as they
 * were. When freeing, the primitives return TRUE whatever they are given, so the same chain runs
 * to its end and reaches each allocation. Larger records call the filters of the records nested in
 * them, either directly or as the element filter of a counted array.
 */
#include "platform/xdr/QDSPFilters.h"

#include "platform/xdr/XdrPrimitives.h"

using namespace platform::xdr;

namespace {

// Fixes the length limit and has the shape of an array element filter, so it can be passed to
// xdr_qds_array for a list of texts.
bool_t Text(XDR* xdrs, char** text) {
    return xdr_qds_text(xdrs, text, QDSP_MAX_TEXT);
}

// Gives the same bytes and checks as Text, which already accepts null.
bool_t OptionalText(XDR* xdrs, char** text) {
    return Text(xdrs, text);
}

// Least wire size of elements, for checking counts against the bytes received.
constexpr std::uint32_t kTextWire = 4;  // a null text is one boolean

}  // namespace

// Two null texts take 8 bytes, the least size that the packages array below passes as 2 *
// kTextWire.
bool_t xdr_QDSP_PlatformPatchInfo(XDR* xdrs, QDSP_PlatformPatchInfo* r) {
    return Text(xdrs, &r->package) && Text(xdrs, &r->updateString);
}

// The array writes its count itself, so packageCount has no call of its own. With 400 bytes left,
// a decoded count of 100 needs at least 800 and is refused before memory is taken.
bool_t xdr_QDSP_RemoteSPUpdateReq80(XDR* xdrs, QDSP_RemoteSPUpdateReq80* r) {
    return xdr_qds_int(xdrs, &r->jobId) && xdr_qds_int(xdrs, &r->jobStatus) &&
           xdr_qds_int(xdrs, &r->unused3) && xdr_qds_int(xdrs, &r->localValue) &&
           Text(xdrs, &r->localText) && Text(xdrs, &r->clientHost) && Text(xdrs, &r->clientName) &&
           xdr_qds_array(xdrs, &r->packages, &r->packageCount, QDSP_MAX_ENTRIES, 2 * kTextWire,
                         xdr_QDSP_PlatformPatchInfo) &&
           xdr_qds_int(xdrs, &r->unused10) && xdr_qds_uhyper(xdrs, &r->unused11);
}

bool_t xdr_QDSP_RemoteSPUpdateRsp(XDR* xdrs, QDSP_RemoteSPUpdateRsp* r) {
    return Text(xdrs, &r->errorText) && xdr_qds_int(xdrs, &r->status);
}

bool_t xdr_QDSP_RemoteSPInfoReq(XDR* xdrs, QDSP_RemoteSPInfoReq* r) {
    return Text(xdrs, &r->remoteHostName);
}

bool_t xdr_QDSP_CheckSpaceReq(XDR* xdrs, QDSP_CheckSpaceReq* r) {
    return Text(xdrs, &r->path) && xdr_qds_uhyper(xdrs, &r->requiredKB);
}

// Takes 12 bytes on the wire, 4 and then 8, whatever padding the struct has in memory.
bool_t xdr_QDSP_CheckSpaceRsp(XDR* xdrs, QDSP_CheckSpaceRsp* r) {
    return xdr_qds_int(xdrs, &r->status) && xdr_qds_uhyper(xdrs, &r->availableKB);
}

bool_t xdr_QDSP_UpdateName(XDR* xdrs, QDSP_UpdateName* r) {
    return Text(xdrs, &r->name);
}

// With all six texts null this takes 6 * 4 + 8 + 4 = 36 bytes. The ini array in
// xdr_QDSP_UpdatesForOS passes that sum as its least element size, so change both together: too
// high a figure would refuse valid records.
bool_t xdr_QDSP_INIInfoForPatch(XDR* xdrs, QDSP_INIInfoForPatch* r) {
    return Text(xdrs, &r->name) && Text(xdrs, &r->packages) && Text(xdrs, &r->rebootPackages) &&
           Text(xdrs, &r->requiredUpdates) && Text(xdrs, &r->obsoletes) &&
           Text(xdrs, &r->aliasName) && xdr_qds_uhyper(xdrs, &r->spaceRequired) &&
           xdr_qds_int(xdrs, &r->isSPUpdate);
}

// An empty OS record still takes 24 bytes: two numbers, one null text and three zero counts.
bool_t xdr_QDSP_UpdatesForOS(XDR* xdrs, QDSP_UpdatesForOS* r) {
    return xdr_qds_int(xdrs, &r->osId) && OptionalText(xdrs, &r->spText) &&
           xdr_qds_int(xdrs, &r->spValid) &&
           xdr_qds_array(xdrs, &r->additional, &r->additionalCount, QDSP_MAX_ENTRIES, kTextWire,
                         xdr_QDSP_UpdateName) &&
           xdr_qds_array(xdrs, &r->spUpdates, &r->spUpdateCount, QDSP_MAX_ENTRIES, kTextWire,
                         xdr_QDSP_UpdateName) &&
           xdr_qds_array(xdrs, &r->ini, &r->iniCount, QDSP_MAX_ENTRIES, 6 * kTextWire + 12,
                         xdr_QDSP_INIInfoForPatch);
}

bool_t xdr_QDSP_UpdatesForVersion(XDR* xdrs, QDSP_UpdatesForVersion* r) {
    if (!xdr_qds_int(xdrs, &r->releaseId)) {
        return FALSE;
    }
    // The OS records are a fixed array with no count on the wire, so both ends must agree on
    // QDSP_OS_RECORDS. An empty release takes 4 + 14 * 24 + 4 = 344 bytes.
    for (QDSP_UpdatesForOS& os : r->os) {
        if (!xdr_QDSP_UpdatesForOS(xdrs, &os)) {
            return FALSE;
        }
    }
    // The elements are bare 32-bit numbers, so the primitive itself serves as the element filter.
    return xdr_qds_array(xdrs, &r->needOS, &r->needOSCount, QDSP_MAX_ENTRIES, 4, xdr_qds_int);
}

// Unused releases are sent too, so even an empty listing takes 3 * 344 = 1032 bytes.
bool_t xdr_QDSP_UpdatesAtCache(XDR* xdrs, QDSP_UpdatesAtCache* r) {
    for (QDSP_UpdatesForVersion& release : r->releases) {
        if (!xdr_QDSP_UpdatesForVersion(xdrs, &release)) {
            return FALSE;
        }
    }
    return TRUE;
}

bool_t xdr_QDSP_RemoteCacheReq(XDR* xdrs, QDSP_RemoteCacheReq* r) {
    return Text(xdrs, &r->cachePath) && Text(xdrs, &r->userName) && Text(xdrs, &r->password) &&
           xdr_qds_uint(xdrs, &r->opCode) && xdr_QDSP_UpdatesAtCache(xdrs, &r->cache) &&
           xdr_qds_uhyper(xdrs, &r->jobId);
}

bool_t xdr_QDSP_RemoteCacheRsp(XDR* xdrs, QDSP_RemoteCacheRsp* r) {
    return xdr_qds_int(xdrs, &r->status) && Text(xdrs, &r->message) &&
           xdr_QDSP_UpdatesAtCache(xdrs, &r->cache);
}

// The flag fills a whole 4-byte word, which with a null name gives the 4 + kTextWire used below.
bool_t xdr_QDSP_PatchInfo(XDR* xdrs, QDSP_PatchInfo* r) {
    return xdr_qds_uint(xdrs, &r->flag) && Text(xdrs, &r->name);
}

// The ten texts go without a count. A null in any position passes here, so a caller that needs a
// certain text must check for it.
bool_t xdr_QDSP_UARemoteUpdateReq(XDR* xdrs, QDSP_UARemoteUpdateReq* r) {
    for (char*& text : r->texts) {
        if (!Text(xdrs, &text)) {
            return FALSE;
        }
    }
    return xdr_qds_int(xdrs, &r->flag1) &&
           xdr_qds_array(xdrs, &r->patches, &r->patchCount, QDSP_MAX_ENTRIES, 4 + kTextWire,
                         xdr_QDSP_PatchInfo) &&
           xdr_qds_int(xdrs, &r->flag2) && xdr_qds_int(xdrs, &r->flag3) &&
           xdr_qds_int(xdrs, &r->jobId) && xdr_qds_int(xdrs, &r->mode) &&
           xdr_qds_int(xdrs, &r->value4) && xdr_qds_int(xdrs, &r->value5);
}

// The status comes first here, while xdr_QDSP_RemoteSPUpdateRsp starts with the text. Status 1
// without a text is the words 1, 0 here and 0, 1 there.
bool_t xdr_QDSP_UARemoteUpdateRsp(XDR* xdrs, QDSP_UARemoteUpdateRsp* r) {
    return xdr_qds_int(xdrs, &r->status) && Text(xdrs, &r->errorText);
}

bool_t xdr_QDSP_RemoteCopyReq(XDR* xdrs, QDSP_RemoteCopyReq* r) {
    return xdr_qds_int(xdrs, &r->operation) && Text(xdrs, &r->destinationPath) &&
           Text(xdrs, &r->unixUserName);
}

bool_t xdr_QDSP_RemoteCopyRsp(XDR* xdrs, QDSP_RemoteCopyRsp* r) {
    return xdr_qds_int(xdrs, &r->status);
}

// The reserved word must be present even though it carries nothing; an empty payload fails to
// decode.
bool_t xdr_QDSP_GetRemoteCacheInfoReq(XDR* xdrs, QDSP_GetRemoteCacheInfoReq* r) {
    return xdr_qds_int(xdrs, &r->reserved);
}

// The status follows the listing, so a reply that reports a failure still carries the full listing
// before it.
bool_t xdr_QDSP_GetRemoteCacheInfoRsp(XDR* xdrs, QDSP_GetRemoteCacheInfoRsp* r) {
    return Text(xdrs, &r->cachePath) && Text(xdrs, &r->userName) && Text(xdrs, &r->password) &&
           xdr_QDSP_UpdatesAtCache(xdrs, &r->cache) && xdr_qds_int(xdrs, &r->status) &&
           Text(xdrs, &r->errorText);
}

bool_t xdr_QDSP_SyncRemoteCacheReq(XDR* xdrs, QDSP_SyncRemoteCacheReq* r) {
    return xdr_qds_int(xdrs, &r->reserved);
}

bool_t xdr_QDSP_SyncRemoteCacheRsp(XDR* xdrs, QDSP_SyncRemoteCacheRsp* r) {
    return Text(xdrs, &r->text) && xdr_qds_int(xdrs, &r->status);
}

bool_t xdr_QDSP_InstalledPackagesReq(XDR* xdrs, QDSP_InstalledPackagesReq* r) {
    return xdr_qds_int(xdrs, &r->reserved);
}

// Each element is a pointer to a text of its own; freeing releases the texts first and then the
// array.
bool_t xdr_QDSP_InstalledPackagesRsp(XDR* xdrs, QDSP_InstalledPackagesRsp* r) {
    return xdr_qds_int(xdrs, &r->status) && Text(xdrs, &r->errorText) &&
           xdr_qds_array(xdrs, &r->packages, &r->packageCount, QDSP_MAX_ENTRIES, kTextWire, Text);
}
