// A media access object that reaches the download source over the network: FTP, HTTP or HTTPS as
// the download configuration says (protocol 1, 2 or 3 of CMediaConfiguration), through libcurl.
//
// Sources. The download source is "<scheme>://<server name>" (the server name of an HTTP or HTTPS
// source is stored without a scheme; FTP logs in with the configured user and password, passive
// unless the configuration says otherwise). The hotfix configuration source is its URL prefix
// ("https://host/lists"). A remote path is:
//   - a URL: it must lie below one of the two sources, element by element;
//   - a path that begins with a source's address without the scheme (what a folder-structure
//     reader built on the server name answers): taken below that source;
//   - any other path: below the download source.
// The part below the source must be a relative path with no empty, "." or ".." element ("/" and
// "\" both separate); each element is percent-encoded. Anything else is refused and logged, so a
// list published by the source cannot send a fetch elsewhere.
//
// Transfers. HTTPS verifies the server's certificate and name against the system's authorities,
// or the file the settings name, unless the source's configuration says to ignore certificate
// errors; that is logged at level 0 whenever such a source is connected. The proxy and the time
// limits come from the settings (NetworkTransferSettings.h): every transfer has a deadline and is
// cut off when it stays below the low-speed rate for the stall time. Redirects are not followed. A
// file is written under a temporary name beside its place and renamed into place only when
// complete, so a failed transfer leaves no partial file. ResumeFile is the exception its caller
// asks for: it keeps what arrived, so that the next attempt asks only for the rest.
//
// Statuses (platform/base/PatchStatus.h): PATCH_STATUS_FILE_ERROR for a file the source does not
// have (HTTP 404 or 410, FTP 550), a file above its size limit, or a local write that fails;
// PATCH_STATUS_DISK_FULL when the local disk is full; PATCH_STATUS_FAILED for everything else (a
// refused path, an unreachable source, a certificate refused, another HTTP error, a deadline).
//
// An object serves one thread at a time (it keeps one connection); clones are independent.
// User names and passwords are never logged; logged URLs carry no credentials.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/suite/media/IMediaAccess.h"
#include "platform/suite/media/NetworkTransferSettings.h"

namespace nPatchDownload {

class CNetworkMediaAccess : public IMediaAccess {
  public:
    CNetworkMediaAccess(CMediaConfiguration download, CMediaConfiguration hotfix,
                        tNetworkTransferSettings settings);
    ~CNetworkMediaAccess() override;
    CNetworkMediaAccess(const CNetworkMediaAccess&) = delete;
    CNetworkMediaAccess& operator=(const CNetworkMediaAccess&) = delete;

    // Checks the configuration and reaches the download source: any HTTP answer counts, an FTP
    // source must accept the log-in.
    uint32_t Connect() override;
    uint32_t GetFile(const std::string& remote, const std::string& local, int flag) override;
    uint32_t DownloadFile(const std::string& remote, const std::string& local) override;
    CMediaConfiguration GetMediaConfiguration() override { return m_download; }
    CMediaConfiguration GetHotfixConfiguration() override { return m_hotfix; }
    IMediaAccess* Clone() override;
    uint32_t initialise() override { return Connect(); }
    // "<scheme>://<host and path>" of the download source, without credentials.
    std::string GetSourceText(int kind) override;
    uint32_t GetFileSize(const std::string& remote, uint64_t& size) override;
    uint32_t GetBoundedFile(const std::string& remote, const std::string& local,
                            uint64_t maxBytes) override;
    // Appends the rest of the file to what `partial` holds: an HTTP range or an FTP restart
    // offset from its length. A server that ignores the range (answers the whole file), refuses
    // it (the partial file is as long as the file or longer), or over FTP sends bytes of no
    // declared length (so that an ignored offset cannot be told from an honoured one) has the
    // partial content dropped and the whole file fetched once more.
    // The partial copy is opened once (see IMediaAccess::ResumeFile for links; one with other
    // names, hard links, is refused too) and emptied in place when the source will not continue
    // it.
    // A copy that this call made and that nothing reached is removed when the transfer fails.
    uint32_t ResumeFile(const std::string& remote, const std::string& partial, uint64_t maxBytes,
                        uint64_t& size, uint64_t& resumedFrom) override;
    // The same into the copy the caller holds open: nothing is looked up by name.
    uint32_t ResumeInto(const std::string& remote, int fd, const std::string& partial,
                        uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom) override;

    // The URL a remote path names and the configuration of its source; false with the reason.
    bool ResolveUrl(const std::string& remote, std::string& url, bool& ignoreCertificates,
                    std::string& why) const;

  private:
    struct tSource;
    struct tTransfer;

    // The transfer of ResumeFile and ResumeInto into the partial copy open as `fd`: refused for a
    // copy that is no regular file or has other names (hard links), else one attempt and, when
    // the source would not continue the copy, one more from nothing.
    uint32_t ResumeOpen(const char* function, const std::string& url, bool ignore, int fd,
                        const std::string& partial, uint64_t maxBytes, uint64_t& size,
                        uint64_t& resumedFrom);
    // One attempt of ResumeFile from the length of the partial copy open as `fd`; `restart` is
    // set when the source would not resume (or the copy is longer than the file may be) and the
    // whole file must be fetched again.
    uint32_t ResumeOnce(const std::string& url, bool ignore, bool ftpLogin, int fd,
                        const std::string& partial, uint64_t maxBytes, uint64_t& size,
                        uint64_t& resumedFrom, bool& restart);
    uint32_t Fetch(const char* function, const std::string& remote, const std::string& local,
                   uint64_t maxBytes);
    // Runs one prepared transfer; the status and the log line of its failure.
    uint32_t Perform(const char* function, const std::string& url, tTransfer& transfer);
    void Prepare(const std::string& url, bool ignoreCertificates, bool ftpLogin);
    // libcurl's write callback: into the transfer's file, up to its size limit.
    static size_t WriteTransfer(char* data, size_t size, size_t count, void* user);

    CMediaConfiguration m_download;
    CMediaConfiguration m_hotfix;
    tNetworkTransferSettings m_settings;
    std::unique_ptr<tSource> m_downloadSource;  // null when the configuration names none
    std::unique_ptr<tSource> m_hotfixSource;
    void* m_curl = nullptr;  // the libcurl handle, kept for its connection
    char m_error[256] = {};
};

// A network media access object for the two configurations with the transfer settings of the
// settings file; null only when memory is short.
IMediaAccess* CreateNetworkMediaAccess(const CMediaConfiguration& download,
                                       const CMediaConfiguration& hotfix);

}  // namespace nPatchDownload
