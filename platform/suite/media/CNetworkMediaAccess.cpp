#include "platform/suite/media/CNetworkMediaAccess.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"

namespace nPatchDownload {

// One source: the scheme ("ftp", "http", "https") and the address below it (host, port, path),
// without credentials and without a trailing "/".
struct CNetworkMediaAccess::tSource {
    std::string scheme;
    std::string address;
    bool ignoreCertificates = false;

    std::string Url() const { return scheme + "://" + address; }
    bool IsFtp() const { return scheme == "ftp"; }
};

// What a transfer writes to, and why a write stopped.
struct CNetworkMediaAccess::tTransfer {
    int fd = -1;
    uint64_t written = 0;
    uint64_t maxBytes = UINT64_MAX;  // of this transfer: the file's limit less what is kept
    uint64_t kept = 0;               // bytes of a partial copy that the transfer continues
    bool tooLarge = false;
    int writeError = 0;
    // A transfer that continues a partial copy: its bytes are taken only when the source
    // continues the copy (RangeRefused below).
    void* curl = nullptr;
    bool requireRange = false;
    bool http = false;
    bool rangeRefused = false;
};

namespace {

constexpr const char* kSchemes[] = {"ftp", "http", "https"};

CURL* Handle(void* curl) {
    return static_cast<CURL*>(curl);
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Splits "scheme://rest" (scheme letters in any case); false when the text has no scheme.
bool SplitScheme(const std::string& text, std::string& scheme, std::string& rest) {
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        if (std::isalpha(static_cast<unsigned char>(text[i])) == 0)
            return false;
    }
    scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rest = text.substr(colon + 3);
    return true;
}

// "host[:port][/path]" without "user:password@" and without trailing slashes.
std::string Address(std::string text) {
    const size_t slash = text.find('/');
    const size_t at = text.rfind('@', slash == std::string::npos ? text.size() : slash);
    if (at != std::string::npos)
        text = text.substr(at + 1);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

const char* SchemeOf(int protocol) {
    switch (protocol) {
        case ePROTOCOL_FTP:
            return "ftp";
        case ePROTOCOL_HTTP:
            return "http";
        case ePROTOCOL_HTTPS:
            return "https";
        default:
            return nullptr;
    }
}

// A source from a configuration: the scheme of its protocol, or of its server name when that is
// a URL of a known scheme (the hotfix source's URL prefix). Null when it names nothing usable.
template <typename Source>
std::unique_ptr<Source> SourceOf(const CMediaConfiguration& config) {
    const char* protocolScheme = SchemeOf(config.GetProtocol());
    std::string scheme;
    std::string rest;
    if (SplitScheme(config.GetServerName(), scheme, rest)) {
        if (std::find_if(std::begin(kSchemes), std::end(kSchemes),
                         [&](const char* known) { return scheme == known; }) == std::end(kSchemes))
            return nullptr;
    } else {
        if (protocolScheme == nullptr)
            return nullptr;
        scheme = protocolScheme;
        rest = config.GetServerName();
    }
    auto source = std::make_unique<Source>();
    source->scheme = scheme;
    source->address = Address(rest);
    source->ignoreCertificates = config.GetIgnoreCertificateErrors();
    if (source->address.empty())
        return nullptr;
    return source;
}

// Whether `text` begins with `prefix` as a whole path: the prefix, then nothing or a separator.
bool BeginsWithPath(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 &&
           (text.size() == prefix.size() || text[prefix.size()] == '/');
}

// The elements of a relative path, each percent-encoded; false when one is "." or "..", holds a
// control character, or there is none.
bool EncodedPath(CURL* curl, const std::string& relative, std::string& encoded, std::string& why) {
    encoded.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string element = relative.substr(start, end - start);
        start = end + 1;
        if (element.empty())
            continue;
        if (element == "." || element == "..") {
            why = "the path holds a \"" + element + "\" element";
            return false;
        }
        if (std::any_of(element.begin(), element.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
            why = "the path holds a control character";
            return false;
        }
        char* escaped = curl_easy_escape(curl, element.c_str(), static_cast<int>(element.size()));
        if (escaped == nullptr) {
            why = "the path cannot be encoded";
            return false;
        }
        encoded.append("/").append(escaped);
        curl_free(escaped);
    }
    if (encoded.empty()) {
        why = "the path names the source itself";
        return false;
    }
    return true;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The one rule for continuing a partial copy from a non-zero offset: the source continues it
// only with an HTTP 206 answer, or over FTP by accepting the restart offset with the length of
// the rest declared. Refused: any other successful HTTP answer (a 200 sends the whole file
// again), an HTTP 416 (the copy is as long as the file, or longer), curl's own refusal of the
// offset (a file shorter than the copy, a server that refuses the restart), and FTP bytes of no
// declared length (a server that ignores the offset and sends the whole file cannot be told
// from one that sends the rest). A refused copy is dropped and the file fetched whole. Other
// failures (no connection, a missing file, a server error) are no refusal: the copy stays for
// the next attempt. `rc` is CURLE_OK while the transfer runs; `arrived` counts its bytes.
bool RangeRefused(CURL* curl, CURLcode rc, bool http, uint64_t arrived) {
    if (rc == CURLE_RANGE_ERROR || rc == CURLE_BAD_DOWNLOAD_RESUME ||
        rc == CURLE_FTP_COULDNT_USE_REST)
        return true;
    if (http) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code == 416 || (code >= 200 && code < 300 && code != 206);
    }
    curl_off_t declared = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK)
        declared = -1;
    return declared < 0 && arrived > 0;
}

// A limit as the long that libcurl takes, the largest it can hold when it is larger.
long CurlLong(uint64_t value) {
    return value > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(value);
}

uint32_t StatusOfErrno(int err) {
    return err == ENOSPC || err == EDQUOT ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
}

// The partial copy for appending, never through a link: an existing copy is opened as it is, a
// missing one created exclusively (a link or file put there meanwhile is then refused rather than
// taken). An invalid holder with errno set on failure (ELOOP for a link).
// `created` tells whether this call made the copy.
platform::base::UniqueFd OpenPartial(const std::string& partial, bool& created) {
    platform::base::UniqueFd fd = platform::base::OpenNoFollow(
        partial.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK, 0644);
    created = fd.valid();
    if (!fd.valid() && errno == EEXIST)
        fd = platform::base::OpenNoFollow(partial.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
    return fd;
}

}  // namespace

size_t CNetworkMediaAccess::WriteTransfer(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<tTransfer*>(user);
    const size_t bytes = size * count;
    // Decided before the first byte is kept, so that nothing but the rest of the file is ever
    // appended to a copy.
    if (transfer->requireRange && transfer->written == 0 &&
        RangeRefused(Handle(transfer->curl), CURLE_OK, transfer->http, bytes)) {
        transfer->rangeRefused = true;
        return 0;
    }
    if (transfer->written + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    if (const int err = platform::base::WriteAll(transfer->fd, data, bytes); err != 0) {
        transfer->writeError = err;
        return 0;
    }
    transfer->written += bytes;
    return bytes;
}

CNetworkMediaAccess::CNetworkMediaAccess(CMediaConfiguration download, CMediaConfiguration hotfix,
                                         tNetworkTransferSettings settings)
    : m_download(std::move(download)),
      m_hotfix(std::move(hotfix)),
      m_settings(std::move(settings)),
      m_downloadSource(SourceOf<tSource>(m_download)),
      m_hotfixSource(SourceOf<tSource>(m_hotfix)) {
    GlobalInit();
    m_curl = curl_easy_init();
}

CNetworkMediaAccess::~CNetworkMediaAccess() {
    if (m_curl != nullptr)
        curl_easy_cleanup(Handle(m_curl));
}

bool CNetworkMediaAccess::ResolveUrl(const std::string& remote, std::string& url,
                                     bool& ignoreCertificates, std::string& why) const {
    if (m_curl == nullptr) {
        why = "no transfer handle";
        return false;
    }
    const tSource* source = nullptr;
    std::string relative;
    std::string scheme;
    std::string rest;
    const tSource* sources[] = {m_downloadSource.get(), m_hotfixSource.get()};
    if (SplitScheme(remote, scheme, rest)) {
        for (const tSource* candidate : sources) {
            if (candidate != nullptr && candidate->scheme == scheme &&
                BeginsWithPath(rest, candidate->address)) {
                source = candidate;
                relative = rest.substr(candidate->address.size());
                break;
            }
        }
        if (source == nullptr) {
            why = "the URL is not below the download source or the hotfix configuration source";
            return false;
        }
    } else {
        for (const tSource* candidate : sources) {
            if (candidate != nullptr && BeginsWithPath(remote, candidate->address)) {
                source = candidate;
                relative = remote.substr(candidate->address.size());
                break;
            }
        }
        if (source == nullptr) {
            source = m_downloadSource.get();
            relative = remote;
        }
        if (source == nullptr) {
            why = "no download source is configured";
            return false;
        }
    }
    std::string encoded;
    if (!EncodedPath(Handle(m_curl), relative, encoded, why))
        return false;
    url = source->Url() + encoded;
    ignoreCertificates = source->ignoreCertificates;
    return true;
}

void CNetworkMediaAccess::Prepare(const std::string& url, bool ignoreCertificates, bool ftpLogin) {
    CURL* curl = Handle(m_curl);
    curl_easy_reset(curl);
    m_error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "updatepatches-download");
    // Always set: an empty proxy also keeps the environment's proxy variables out.
    curl_easy_setopt(curl, CURLOPT_PROXY, m_settings.proxy.c_str());
    // Every limit is worked out in 64 bits: a stall time near the top of its 32 bits must not wrap
    // into a limit of a second.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CurlLong(m_settings.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, CurlLong(m_settings.transferTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                     CurlLong(std::max<uint64_t>(1, m_settings.lowSpeedBytesPerSec)));
    curl_easy_setopt(
        curl, CURLOPT_LOW_SPEED_TIME,
        CurlLong(std::max<uint64_t>(1, (uint64_t{m_settings.stallTimeoutMs} + 999) / 1000)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, ignoreCertificates ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, ignoreCertificates ? 0L : 2L);
    if (!m_settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    if (ftpLogin) {
        if (!m_download.GetUserName().empty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, m_download.GetUserName().c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, m_download.GetPassword().c_str());
        }
        if (m_download.GetPassive())
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        else
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    }
}

uint32_t CNetworkMediaAccess::Perform(const char* function, const std::string& url,
                                      tTransfer& transfer) {
    EvDebug log;
    const CURLcode rc = curl_easy_perform(Handle(m_curl));
    long httpStatus = 0;
    curl_easy_getinfo(Handle(m_curl), CURLINFO_RESPONSE_CODE, &httpStatus);
    if (transfer.requireRange &&
        (transfer.rangeRefused ||
         RangeRefused(Handle(m_curl), rc, transfer.http, transfer.written))) {
        log.DebugLvl(function, 2, "[%s] was not resumed (status [%ld]), fetching it whole",
                     url.c_str(), httpStatus);
        transfer.rangeRefused = true;
        return PATCH_STATUS_FAILED;
    }
    if (rc == CURLE_OK)
        return PATCH_STATUS_OK;
    const std::string reason = m_error[0] != '\0' ? m_error : curl_easy_strerror(rc);
    if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        log.Debug(function, "[%s] is larger than [%llu] bytes, refused", url.c_str(),
                  static_cast<unsigned long long>(transfer.maxBytes + transfer.kept));
        return PATCH_STATUS_FILE_ERROR;
    }
    if (transfer.writeError != 0) {
        log.Debug(function, "Cannot write what [%s] sends: %s", url.c_str(),
                  std::strerror(transfer.writeError));
        return StatusOfErrno(transfer.writeError);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        log.Debug(function, "Transfer of [%s] stalled or passed its deadline: %s", url.c_str(),
                  reason.c_str());
        return PATCH_STATUS_FAILED;
    }
    log.Debug(function, "Transfer of [%s] failed: %s (error [%d], status [%ld])", url.c_str(),
              reason.c_str(), static_cast<int>(rc), httpStatus);
    const bool missing =
        rc == CURLE_REMOTE_FILE_NOT_FOUND ||
        (rc == CURLE_HTTP_RETURNED_ERROR && (httpStatus == 404 || httpStatus == 410));
    return missing ? PATCH_STATUS_FILE_ERROR : PATCH_STATUS_FAILED;
}

uint32_t CNetworkMediaAccess::Connect() {
    static const char* const kFn = "CNetworkMediaAccess::Connect";
    EvDebug log;
    if (m_curl == nullptr || m_downloadSource == nullptr) {
        log.Debug(kFn, "The download source is not usable: protocol [%d], server [%s]",
                  m_download.GetProtocol(), Address(m_download.GetServerName()).c_str());
        return PATCH_STATUS_FAILED;
    }
    for (const tSource* source : {m_downloadSource.get(), m_hotfixSource.get()}) {
        if (source != nullptr && source->scheme == "https" && source->ignoreCertificates)
            log.DebugLvl(kFn, 0, "Certificate errors are ignored for [%s]", source->Url().c_str());
    }
    const std::string url = m_downloadSource->Url() + "/";
    Prepare(url, m_downloadSource->ignoreCertificates, m_downloadSource->IsFtp());
    curl_easy_setopt(Handle(m_curl), CURLOPT_NOBODY, 1L);
    tTransfer none;
    const uint32_t status = Perform(kFn, url, none);
    if (status == PATCH_STATUS_OK)
        log.DebugLvl(kFn, 10, "Reached the download source [%s]", url.c_str());
    return status;
}

uint32_t CNetworkMediaAccess::GetFileSize(const std::string& remote, uint64_t& size) {
    static const char* const kFn = "CNetworkMediaAccess::GetFileSize";
    EvDebug log;
    std::string url;
    std::string why;
    bool ignore = false;
    if (!ResolveUrl(remote, url, ignore, why)) {
        log.Debug(kFn, "Refused to look at [%s]: %s", remote.c_str(), why.c_str());
        return PATCH_STATUS_FAILED;
    }
    const bool ftp = url.compare(0, 6, "ftp://") == 0;
    Prepare(url, ignore, ftp && m_downloadSource != nullptr && m_downloadSource->IsFtp());
    curl_easy_setopt(Handle(m_curl), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(Handle(m_curl), CURLOPT_FAILONERROR, 1L);
    tTransfer none;
    if (const uint32_t status = Perform(kFn, url, none); status != PATCH_STATUS_OK)
        return status;
    curl_off_t length = -1;
    if (curl_easy_getinfo(Handle(m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
            CURLE_OK ||
        length < 0) {
        // An FTP server that does not answer SIZE for a name has no such file.
        log.Debug(kFn, "The source tells no size for [%s]", url.c_str());
        return ftp ? PATCH_STATUS_FILE_ERROR : PATCH_STATUS_FAILED;
    }
    size = static_cast<uint64_t>(length);
    return PATCH_STATUS_OK;
}

uint32_t CNetworkMediaAccess::Fetch(const char* function, const std::string& remote,
                                    const std::string& local, uint64_t maxBytes) {
    EvDebug log;
    std::string url;
    std::string why;
    bool ignore = false;
    if (!ResolveUrl(remote, url, ignore, why)) {
        log.Debug(function, "Refused to fetch [%s]: %s", remote.c_str(), why.c_str());
        return PATCH_STATUS_FAILED;
    }
    if (local.empty()) {
        log.Debug(function, "Refused to fetch [%s]: no local path", url.c_str());
        return PATCH_STATUS_FAILED;
    }
    std::error_code ec;
    const std::filesystem::path target(local);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        log.Debug(function, "Cannot create the folder of [%s]: %s", local.c_str(),
                  ec.message().c_str());
        return StatusOfErrno(ec.value());
    }
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        local + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    platform::base::UniqueFd out =
        platform::base::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!out.valid()) {
        const int err = errno;
        log.Debug(function, "Cannot create [%s]: %s", temp.c_str(), std::strerror(err));
        return StatusOfErrno(err);
    }
    const bool ftp = url.compare(0, 6, "ftp://") == 0;
    Prepare(url, ignore, ftp && m_downloadSource != nullptr && m_downloadSource->IsFtp());
    tTransfer transfer;
    transfer.fd = out.get();
    transfer.maxBytes = maxBytes;
    curl_easy_setopt(Handle(m_curl), CURLOPT_WRITEFUNCTION, WriteTransfer);
    curl_easy_setopt(Handle(m_curl), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(Handle(m_curl), CURLOPT_FAILONERROR, 1L);
    if (maxBytes != UINT64_MAX)
        curl_easy_setopt(Handle(m_curl), CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<uint64_t>(maxBytes, INT64_MAX)));
    uint32_t status = Perform(function, url, transfer);
    int err = out.Close();
    if (status == PATCH_STATUS_OK && err != 0) {
        log.Debug(function, "Cannot write [%s]: %s", temp.c_str(), std::strerror(err));
        status = StatusOfErrno(err);
    }
    if (status == PATCH_STATUS_OK && ::rename(temp.c_str(), local.c_str()) != 0) {
        err = errno;
        log.Debug(function, "Cannot put [%s] in place: %s", local.c_str(), std::strerror(err));
        status = StatusOfErrno(err);
    }
    if (status != PATCH_STATUS_OK) {
        ::unlink(temp.c_str());
        return status;
    }
    log.DebugLvl(function, 10, "Fetched [%s] to [%s], [%llu] bytes", url.c_str(), local.c_str(),
                 static_cast<unsigned long long>(transfer.written));
    return PATCH_STATUS_OK;
}

uint32_t CNetworkMediaAccess::GetFile(const std::string& remote, const std::string& local, int) {
    return Fetch("CNetworkMediaAccess::GetFile", remote, local, UINT64_MAX);
}

uint32_t CNetworkMediaAccess::DownloadFile(const std::string& remote, const std::string& local) {
    return Fetch("CNetworkMediaAccess::DownloadFile", remote, local, UINT64_MAX);
}

uint32_t CNetworkMediaAccess::GetBoundedFile(const std::string& remote, const std::string& local,
                                             uint64_t maxBytes) {
    return Fetch("CNetworkMediaAccess::GetBoundedFile", remote, local, maxBytes);
}

uint32_t CNetworkMediaAccess::ResumeFile(const std::string& remote, const std::string& partial,
                                         uint64_t maxBytes, uint64_t& size, uint64_t& resumedFrom) {
    static const char* const kFn = "CNetworkMediaAccess::ResumeFile";
    EvDebug log;
    size = 0;
    resumedFrom = 0;
    std::string url;
    std::string why;
    bool ignore = false;
    if (!ResolveUrl(remote, url, ignore, why)) {
        log.Debug(kFn, "Refused to fetch [%s]: %s", remote.c_str(), why.c_str());
        return PATCH_STATUS_FAILED;
    }
    if (partial.empty()) {
        log.Debug(kFn, "Refused to fetch [%s]: no local path", url.c_str());
        return PATCH_STATUS_FAILED;
    }
    std::error_code ec;
    const std::filesystem::path target(partial);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        log.Debug(kFn, "Cannot create the folder of [%s]: %s", partial.c_str(),
                  ec.message().c_str());
        return StatusOfErrno(ec.value());
    }
    bool created = false;
    platform::base::UniqueFd out = OpenPartial(partial, created);
    if (!out.valid()) {
        const int err = errno;
        if (err == ELOOP) {
            log.Debug(kFn, "Refused to fetch [%s]: [%s] is a link", url.c_str(), partial.c_str());
            return PATCH_STATUS_FAILED;
        }
        log.Debug(kFn, "Cannot open [%s]: %s", partial.c_str(), std::strerror(err));
        return StatusOfErrno(err);
    }
    uint32_t status = ResumeOpen(kFn, url, ignore, out.get(), partial, maxBytes, size, resumedFrom);
    struct stat held {};
    const bool empty = ::fstat(out.get(), &held) == 0 && held.st_size == 0;
    const int err = out.Close();
    if (status == PATCH_STATUS_OK && err != 0) {
        log.Debug(kFn, "Cannot write [%s]: %s", partial.c_str(), std::strerror(err));
        status = StatusOfErrno(err);
    }
    // A copy this call made that nothing reached is no start of the file: it goes, so that a
    // source that fails every transfer leaves no empty copies behind.
    struct stat now {};
    if (status != PATCH_STATUS_OK && created && empty && ::lstat(partial.c_str(), &now) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        ::unlink(partial.c_str());
    return status;
}

uint32_t CNetworkMediaAccess::ResumeInto(const std::string& remote, int fd,
                                         const std::string& partial, uint64_t maxBytes,
                                         uint64_t& size, uint64_t& resumedFrom) {
    static const char* const kFn = "CNetworkMediaAccess::ResumeInto";
    EvDebug log;
    size = 0;
    resumedFrom = 0;
    std::string url;
    std::string why;
    bool ignore = false;
    if (!ResolveUrl(remote, url, ignore, why)) {
        log.Debug(kFn, "Refused to fetch [%s]: %s", remote.c_str(), why.c_str());
        return PATCH_STATUS_FAILED;
    }
    return ResumeOpen(kFn, url, ignore, fd, partial, maxBytes, size, resumedFrom);
}

uint32_t CNetworkMediaAccess::ResumeOpen(const char* function, const std::string& url, bool ignore,
                                         int fd, const std::string& partial, uint64_t maxBytes,
                                         uint64_t& size, uint64_t& resumedFrom) {
    EvDebug log;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log.Debug(function, "[%s] is not a regular file", partial.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // Another name of the same file (a hard link) may lie anywhere: what is written here would
    // change that file too.
    if (st.st_nlink > 1) {
        log.Debug(function, "Refused to fetch [%s]: [%s] has other names (hard links)", url.c_str(),
                  partial.c_str());
        return PATCH_STATUS_FAILED;
    }
    const bool ftpLogin = url.compare(0, 6, "ftp://") == 0 && m_downloadSource != nullptr &&
                          m_downloadSource->IsFtp();
    bool restart = false;
    uint32_t status =
        ResumeOnce(url, ignore, ftpLogin, fd, partial, maxBytes, size, resumedFrom, restart);
    if (restart) {
        // The source would not continue what is there: start over once, from nothing.
        if (::ftruncate(fd, 0) != 0) {
            const int err = errno;
            log.Debug(function, "Cannot empty [%s]: %s", partial.c_str(), std::strerror(err));
            return StatusOfErrno(err);
        }
        status =
            ResumeOnce(url, ignore, ftpLogin, fd, partial, maxBytes, size, resumedFrom, restart);
    }
    return status;
}

uint32_t CNetworkMediaAccess::ResumeOnce(const std::string& url, bool ignore, bool ftpLogin, int fd,
                                         const std::string& partial, uint64_t maxBytes,
                                         uint64_t& size, uint64_t& resumedFrom, bool& restart) {
    static const char* const kFn = "CNetworkMediaAccess::ResumeFile";
    EvDebug log;
    restart = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        log.Debug(kFn, "Cannot look at [%s]: %s", partial.c_str(), std::strerror(err));
        return StatusOfErrno(err);
    }
    const uint64_t offset = static_cast<uint64_t>(st.st_size);
    // What arrives goes after what is kept, whether or not the copy was opened for appending.
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        const int err = errno;
        log.Debug(kFn, "Cannot look at [%s]: %s", partial.c_str(), std::strerror(err));
        return StatusOfErrno(err);
    }
    if (offset > maxBytes) {
        // Longer than the file may be: nothing of it can be the file's start.
        log.DebugLvl(kFn, 2,
                     "[%s] holds [%llu] bytes, more than the file's [%llu], fetching it "
                     "whole",
                     partial.c_str(), static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(maxBytes));
        restart = true;
        return PATCH_STATUS_FAILED;
    }
    const bool http = url.compare(0, 6, "ftp://") != 0;
    Prepare(url, ignore, ftpLogin);
    tTransfer transfer;
    transfer.fd = fd;
    transfer.curl = m_curl;
    transfer.requireRange = offset > 0;
    transfer.http = http;
    transfer.maxBytes = maxBytes == UINT64_MAX ? UINT64_MAX : maxBytes - offset;
    transfer.kept = maxBytes == UINT64_MAX ? 0 : offset;
    curl_easy_setopt(Handle(m_curl), CURLOPT_WRITEFUNCTION, WriteTransfer);
    curl_easy_setopt(Handle(m_curl), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(Handle(m_curl), CURLOPT_FAILONERROR, 1L);
    // What the source declares is refused before a byte arrives when it is more than the file
    // may be; the write callback holds the limit whatever the source declares.
    if (maxBytes != UINT64_MAX)
        curl_easy_setopt(Handle(m_curl), CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<uint64_t>(maxBytes, INT64_MAX)));
    if (offset > 0)
        curl_easy_setopt(Handle(m_curl), CURLOPT_RESUME_FROM_LARGE,
                         static_cast<curl_off_t>(offset));
    const uint32_t status = Perform(kFn, url, transfer);
    if (transfer.rangeRefused) {
        restart = true;
        return PATCH_STATUS_FAILED;
    }
    if (status != PATCH_STATUS_OK)
        return status;
    curl_off_t declared = -1;
    if (curl_easy_getinfo(Handle(m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) !=
        CURLE_OK)
        declared = -1;
    size = offset + transfer.written;
    resumedFrom = offset;
    if (declared >= 0 && transfer.written > 0 && size != offset + static_cast<uint64_t>(declared)) {
        log.Debug(kFn, "[%s] holds [%llu] bytes, the source declared [%llu]", partial.c_str(),
                  static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(offset + static_cast<uint64_t>(declared)));
        return PATCH_STATUS_FILE_ERROR;
    }
    if (offset > 0)
        log.DebugLvl(kFn, 2, "Resumed [%s] from byte [%llu]", url.c_str(),
                     static_cast<unsigned long long>(offset));
    return PATCH_STATUS_OK;
}

IMediaAccess* CNetworkMediaAccess::Clone() {
    return new (std::nothrow) CNetworkMediaAccess(m_download, m_hotfix, m_settings);
}

std::string CNetworkMediaAccess::GetSourceText(int) {
    if (m_downloadSource != nullptr)
        return m_downloadSource->Url();
    return Address(m_download.GetServerName());
}

IMediaAccess* CreateNetworkMediaAccess(const CMediaConfiguration& download,
                                       const CMediaConfiguration& hotfix) {
    return new (std::nothrow)
        CNetworkMediaAccess(download, hotfix, tNetworkTransferSettings::FromSettings());
}

}  // namespace nPatchDownload
