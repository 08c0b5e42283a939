/*
 * Gathers the parameters of one file sync: the eight texts are moved in as given, and the remote
 * side's host, cache path and ids are read out of the message once, so the object keeps no pointer
 * to it. Members not set here keep the defaults of their declarations.
 */
#include "src/cache/LocalAndRemClientDetails.h"

#include <utility>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"

LocalAndRemClientDetails::LocalAndRemClientDetails(
    uint64_t jobId, std::string text1, std::string text2, std::string text3, std::string text4,
    std::string text5, std::string text6, std::string text7, std::string text8,
    const UpdatePatches::RemClientInfo* remote, bool sync)
    : m_jobId(jobId),
      m_text1(std::move(text1)),
      m_text2(std::move(text2)),
      m_sourceCachePath(std::move(text3)),
      m_text4(std::move(text4)),
      m_text5(std::move(text5)),
      m_text6(std::move(text6)),
      m_text7(std::move(text7)),
      m_text8(std::move(text8)),
      m_sync(sync) {
    if (remote == nullptr) {
        return;
    }
    using UpdatePatches::RemClientInfo;
    m_remoteHostName = remote->GetStringOr(RemClientInfo::kHostName);
    m_remoteCachePath = remote->GetStringOr(RemClientInfo::kCachePath);
    // The ids are narrowed to 32 bits. One missing from the message becomes 0, the same value as
    // with no message at all.
    m_remoteClientId = static_cast<int32_t>(remote->GetIntOr(RemClientInfo::kClientId, 0));
    m_remoteBinarySetId = static_cast<int32_t>(remote->GetIntOr(RemClientInfo::kBinarySetId, 0));
    m_remoteOSId = static_cast<int32_t>(remote->GetIntOr(RemClientInfo::kOsId, 0));
    m_remoteReleaseId = static_cast<int32_t>(remote->GetIntOr(RemClientInfo::kReleaseId, 0));
}
