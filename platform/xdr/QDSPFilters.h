#pragma once
// One XDR filter per QDSP record: run on an XDR_ENCODE stream it writes the record, on an
// XDR_DECODE stream it reads one (into a zeroed record), with XDR_FREE it frees what decoding
// allocated. Fields go in the record's order (QDSPRecords.h).
#include <rpc/xdr.h>

#include "platform/xdr/QDSPRecords.h"

bool_t xdr_QDSP_PlatformPatchInfo(XDR* xdrs, QDSP_PlatformPatchInfo* record);
bool_t xdr_QDSP_RemoteSPUpdateReq80(XDR* xdrs, QDSP_RemoteSPUpdateReq80* record);
bool_t xdr_QDSP_RemoteSPUpdateRsp(XDR* xdrs, QDSP_RemoteSPUpdateRsp* record);
bool_t xdr_QDSP_RemoteSPInfoReq(XDR* xdrs, QDSP_RemoteSPInfoReq* record);
bool_t xdr_QDSP_CheckSpaceReq(XDR* xdrs, QDSP_CheckSpaceReq* record);
bool_t xdr_QDSP_CheckSpaceRsp(XDR* xdrs, QDSP_CheckSpaceRsp* record);
bool_t xdr_QDSP_UpdateName(XDR* xdrs, QDSP_UpdateName* record);
bool_t xdr_QDSP_INIInfoForPatch(XDR* xdrs, QDSP_INIInfoForPatch* record);
bool_t xdr_QDSP_UpdatesForOS(XDR* xdrs, QDSP_UpdatesForOS* record);
bool_t xdr_QDSP_UpdatesForVersion(XDR* xdrs, QDSP_UpdatesForVersion* record);
bool_t xdr_QDSP_UpdatesAtCache(XDR* xdrs, QDSP_UpdatesAtCache* record);
bool_t xdr_QDSP_RemoteCacheReq(XDR* xdrs, QDSP_RemoteCacheReq* record);
bool_t xdr_QDSP_RemoteCacheRsp(XDR* xdrs, QDSP_RemoteCacheRsp* record);
bool_t xdr_QDSP_PatchInfo(XDR* xdrs, QDSP_PatchInfo* record);
bool_t xdr_QDSP_UARemoteUpdateReq(XDR* xdrs, QDSP_UARemoteUpdateReq* record);
bool_t xdr_QDSP_UARemoteUpdateRsp(XDR* xdrs, QDSP_UARemoteUpdateRsp* record);
bool_t xdr_QDSP_RemoteCopyReq(XDR* xdrs, QDSP_RemoteCopyReq* record);
bool_t xdr_QDSP_RemoteCopyRsp(XDR* xdrs, QDSP_RemoteCopyRsp* record);
bool_t xdr_QDSP_GetRemoteCacheInfoReq(XDR* xdrs, QDSP_GetRemoteCacheInfoReq* record);
bool_t xdr_QDSP_GetRemoteCacheInfoRsp(XDR* xdrs, QDSP_GetRemoteCacheInfoRsp* record);
bool_t xdr_QDSP_SyncRemoteCacheReq(XDR* xdrs, QDSP_SyncRemoteCacheReq* record);
bool_t xdr_QDSP_SyncRemoteCacheRsp(XDR* xdrs, QDSP_SyncRemoteCacheRsp* record);
bool_t xdr_QDSP_InstalledPackagesReq(XDR* xdrs, QDSP_InstalledPackagesReq* record);
bool_t xdr_QDSP_InstalledPackagesRsp(XDR* xdrs, QDSP_InstalledPackagesRsp* record);
