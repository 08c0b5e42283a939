// LocalAndRemClientDetails: the parameters of one file sync between the local cache and one
// remote cache. The suite's other libraries build and fill it; inside this library the delta and
// sync-side members of the update cache read the job id, the source cache path (text 3), the
// remote host name, the remote client id and the appliance OS list.
#pragma once

#include <cstdint>
#include <string>
#include "platform/base/Export.h"

#include "platform/version/FullVersion.h"

namespace UpdatePatches {
class RemClientInfo;
class QDApplianceOSInfoList;
}  // namespace UpdatePatches

struct LocalAndRemClientDetails {
    // Every text empty, the numbers, flags and the list pointer cleared; the remote client id,
    // binary-set id and the sync flag are left for the caller to set (here: 0 and false).
    LocalAndRemClientDetails() = default;
    // Texts 1 to 5 from text1..text5 (text 3 is the source cache path), text 6 from text6, texts 7
    // and 8 from text7 and text8; the remote host, cache path and ids from `remote` (host name,
    // cache path, client id, binary-set id, OS id, release id; a null message leaves them empty
    // and 0); the sync flag from `sync`.
    UPD_EXPORT LocalAndRemClientDetails(uint64_t jobId, std::string text1, std::string text2,
                                        std::string text3, std::string text4, std::string text5,
                                        std::string text6, std::string text7, std::string text8,
                                        const UpdatePatches::RemClientInfo* remote, bool sync);
    ~LocalAndRemClientDetails() = default;

    uint64_t m_jobId = 0;
    std::string m_text1;
    std::string m_text2;
    std::string m_sourceCachePath;  // text 3
    std::string m_text4;
    std::string m_text5;
    std::string m_emptyText1;
    std::string m_emptyText2;
    std::string m_remoteHostName;
    std::string m_text6;
    std::string m_remoteCachePath;
    std::string m_text7;
    std::string m_text8;
    std::string m_emptyText3;
    std::string m_emptyText4;
    std::string m_emptyText5;
    int32_t m_remoteClientId = 0;
    int32_t m_remoteBinarySetId = 0;
    int32_t m_remoteReleaseId = 0;
    int32_t m_remoteOSId = 0;
    bool m_flag = false;
    uint64_t m_number = 0;
    bool m_sync = false;
    UpdatePatches::QDApplianceOSInfoList* m_applianceOSList = nullptr;  // not owned
    FullVersion m_fullVersion;
    bool m_flag2 = false;
    bool m_flag3 = false;
};
