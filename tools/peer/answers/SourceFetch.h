// The remote cache's fetch of files from a download source over HTTP or HTTPS, as it fetches its
// media from the content delivery network: a file goes to a name beside its place and is renamed
// into place only once it arrived whole and matches the checksum its list gives, so that a cut
// transfer or a wrong file never enters the cache. HTTPS verifies the source's certificate and
// name (against the CA file given, else the system's authorities); redirects are not followed;
// every transfer has a deadline and is cut off when it stalls or passes its size limit.
//
// Checksum texts are those of the caches' own lists: the file's CRC-32 in decimal, or "0x" and the
// complement of the CRC-32 in hexadecimal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace peer {

// How the remote cache reaches a download source.
struct SourceOptions {
    std::string caFile;            // the authorities HTTPS is checked against; empty: the system's
    long connectTimeoutSecs = 30;  // the connection and its TLS handshake
};

class SourceFetch {
  public:
    // `source` is "http://host[:port][/path]" or "https://...".
    SourceFetch(std::string source, SourceOptions options);

    // Whether `source` is an HTTP or HTTPS address.
    static bool IsUsableSource(const std::string& source);
    // Whether `path` is a relative path below its folder: no empty, "." or ".." element, no
    // leading "/" or "\".
    static bool IsConfinedPath(const std::string& path);

    // The file at `path` below the source, whole, into `text`; at most `maxBytes`. False with the
    // reason.
    bool FetchText(const std::string& path, uint64_t maxBytes, std::string& text,
                   std::string& why) const;
    // The file at `path` below the source into `local`, checked against `checksum` as above. An
    // existing file there is replaced only by a checked one. False with the reason.
    bool FetchFile(const std::string& path, const std::filesystem::path& local,
                   const std::string& checksum, std::string& why) const;

  private:
    // One transfer into the file at `local`; false with the reason.
    bool Transfer(const std::string& path, const std::filesystem::path& local, uint64_t maxBytes,
                  std::string& why) const;
    std::string Url(const std::string& path) const;

    std::string m_source;
    SourceOptions m_options;
};

// Whether the file matches a checksum text of the caches' lists.
bool MatchesChecksum(const std::filesystem::path& file, const std::string& checksum);

}  // namespace peer
