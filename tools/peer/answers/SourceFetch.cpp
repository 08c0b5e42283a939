/*
 * Downloads from an HTTP or HTTPS source with libcurl, into memory or onto disk. FetchText and
 * FetchFile both refuse an unconfined path first, then build the address with Url and run one
 * transfer through Get, whose bytes land in a Sink. FetchFile goes by way of Transfer into a
 * partial file, checks it with MatchesChecksum and renames it last; that order keeps an unchecked
 * file from taking the final name. WriteSink and Get share the Sink, whose flags tell Get why a
 * transfer was broken off.
 */
#include "tools/peer/answers/SourceFetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/base/PosixIo.h"

namespace peer {
namespace {

constexpr long kTransferTimeoutSecs = 3600;
constexpr long kStallSecs = 120;  // a transfer without a byte for this long is cut off
// 4 GiB; the cast comes before the shift because 4 << 30 does not fit a 32-bit int. A file of that
// size must average about 1.2 million bytes a second to finish within kTransferTimeoutSecs.
constexpr uint64_t kMaxFileBytes = uint64_t{4} << 30;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Must run before the first use of libcurl, so both Get and Url call it; call_once lets several
// threads arrive here together.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where a transfer's bytes go: a file descriptor or a text, up to a limit.
struct Sink {
    int fd = -1;
    std::string* text = nullptr;
    // Stays 0 until the caller sets it, and a sink with limit 0 takes no byte.
    uint64_t limit = 0;
    uint64_t written = 0;
    bool overLimit = false;
    bool writeFailed = false;
};

// libcurl aborts the transfer when the returned count differs from the bytes it handed over, so 0
// is the stop signal. A chunk that would pass the limit is dropped whole: with limit 10 and 8
// written, 2 more bytes are taken, 3 are not.
size_t WriteSink(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->written + bytes > sink->limit) {
        sink->overLimit = true;
        return 0;
    }
    if (sink->text != nullptr) {
        sink->text->append(data, bytes);
    } else {
        if (platform::base::WriteAll(sink->fd, data, bytes) != 0) {
            sink->writeFailed = true;
            return 0;
        }
    }
    sink->written += bytes;
    return bytes;
}

// Runs one GET of `url` into `sink`; false with the reason.
bool Get(const std::string& url, const SourceOptions& options, Sink& sink, std::string& why) {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        why = "cannot start a transfer";
        return false;
    }
    // libcurl writes here during the transfer, so the buffer must live until curl_easy_perform
    // returns. Zeroed, so that an empty text afterwards means libcurl gave no detail.
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Turns an HTTP status of 400 or above into a failure; otherwise the server's error page would
    // be stored as if it were the file.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its time-outs, which is needed when several threads run
    // transfers.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSecs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kTransferTimeoutSecs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSecs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteSink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return true;
    // Both sink flags come before libcurl's own text, which would report either case merely as a
    // failed write.
    if (sink.overLimit)
        why = url + " is larger than " + std::to_string(sink.limit) + " bytes";
    else if (sink.writeFailed)
        why = "cannot write what " + url + " sent: " + std::strerror(errno);
    else
        why = url + ": " + (error[0] != '\0' ? error : curl_easy_strerror(rc));
    return false;
}

// "0x..." is the complement of the CRC-32 in hexadecimal, else the CRC-32 in decimal.
bool ParseChecksum(const std::string& text, uint32_t& crc) {
    // Both forms give the same value in the end: "0xFFFFFF00" is complemented to 255, just as
    // "255" is read directly.
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // Parsing into 64 bits lets a value such as 4294967296 be refused here instead of wrapping to
    // 0. Trailing characters and a bare "0x" are refused too, and crc is then left untouched.
    if (ec != std::errc() || ptr != end || begin == end || value > UINT32_MAX)
        return false;
    crc = hex ? ~static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return true;
}

}  // namespace

SourceFetch::SourceFetch(std::string source, SourceOptions options)
    : m_source(std::move(source)), m_options(std::move(options)) {
    while (!m_source.empty() && m_source.back() == '/') m_source.pop_back();
}

// The scheme must be in lower case and followed by at least one character; nothing else of the
// address is checked.
bool SourceFetch::IsUsableSource(const std::string& source) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix = scheme;
        if (source.size() > prefix.size() && source.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

// Splits at "/" and "\" exactly as Url does, so the elements checked here are the ones sent.
// "media/../x" fails at its second element, and "media/" fails because its last element is empty.
bool SourceFetch::IsConfinedPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == ".." ||
            element.find('\0') != std::string::npos)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string SourceFetch::Url(const std::string& path) const {
    InitCurlOnce();
    std::string url = m_source;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string element = path.substr(start, end - start);
        char* escaped =
            curl_easy_escape(nullptr, element.c_str(), static_cast<int>(element.size()));
        url += "/" + std::string(escaped != nullptr ? escaped : "");
        curl_free(escaped);
        if (end == std::string::npos)
            return url;
        start = end + 1;
    }
}

// After a failed transfer `text` may hold the part that had arrived, so use it only when this
// returns true.
bool SourceFetch::FetchText(const std::string& path, uint64_t maxBytes, std::string& text,
                            std::string& why) const {
    if (!IsConfinedPath(path)) {
        why = "'" + path + "' is no path below the download source";
        return false;
    }
    text.clear();
    Sink sink;
    sink.text = &text;
    sink.limit = maxBytes;
    return Get(Url(path), m_options, sink, why);
}

bool SourceFetch::Transfer(const std::string& path, const std::filesystem::path& local,
                           uint64_t maxBytes, std::string& why) const {
    platform::base::UniqueFd file =
        platform::base::OpenNoFollow(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file.valid()) {
        why = "cannot write " + local.string() + ": " + std::strerror(errno);
        return false;
    }
    Sink sink;
    sink.fd = file.get();
    sink.limit = maxBytes;
    bool ok = Get(Url(path), m_options, sink, why);
    if (ok) {
        // Flushed before FetchFile renames the file, so that the final name is not given to data
        // still waiting to be written.
        if (const int err = platform::base::SyncFd(file.get()); err != 0) {
            why = "cannot flush " + local.string() + ": " + std::strerror(err);
            ok = false;
        }
    }
    // Closed whether or not the transfer worked, but a close error is reported only if there is no
    // earlier reason in `why`.
    if (const int err = file.Close(); err != 0 && ok) {
        why = "cannot write " + local.string() + ": " + std::strerror(err);
        ok = false;
    }
    return ok;
}

bool SourceFetch::FetchFile(const std::string& path, const std::filesystem::path& local,
                            const std::string& checksum, std::string& why) const {
    if (!IsConfinedPath(path)) {
        why = "'" + path + "' is no path below the download source";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(local.parent_path(), ec);
    if (ec) {
        why = "cannot make " + local.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Beside the target, so that the rename stays within one folder and replaces an older file in
    // one step.
    const std::filesystem::path partial = local.string() + ".partial";
    if (!Transfer(path, partial, kMaxFileBytes, why)) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    // A checksum text that cannot be parsed also counts as a mismatch, so such an entry is never
    // put in place.
    if (!MatchesChecksum(partial, checksum)) {
        std::filesystem::remove(partial, ec);
        why = Url(path) + " does not match its checksum " + checksum;
        return false;
    }
    std::filesystem::rename(partial, local, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        why = "cannot put " + local.string() + " in place: " + ec.message();
        return false;
    }
    return true;
}

bool MatchesChecksum(const std::filesystem::path& file, const std::string& checksum) {
    uint32_t expected = 0;
    if (!ParseChecksum(checksum, expected))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read is usually short, so gcount and not the buffer size says how much to add.
        // An empty file keeps CRC 0 and matches "0" or "0xFFFFFFFF".
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(in.gcount()));
    }
    return !in.bad() && static_cast<uint32_t>(crc) == expected;
}

}  // namespace peer
