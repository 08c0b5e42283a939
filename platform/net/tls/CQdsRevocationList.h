// The certificates of the instance CA that may no longer be used, and the register of the ones
// it issued. Both are plain text files in the CA's certificate folder, one certificate a line as
// "<serial in hex> <client name>":
//   revoked.txt  certificates refused at every handshake (`upd-host cert revoke NAME`, and every
//                certificate of a name issued again);
//   issued.txt   every certificate the CA issued, so that revoking a name finds all of its
//                certificates, wherever they were handed over.
// Changes are made under a lock and written through a temporary file and a rename; a reader
// (a running server) sees the change at its next handshake.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "platform/net/frame/QdsStatus.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace platform::net {

constexpr const char* kQdsRevokedFile = "revoked.txt";
constexpr const char* kQdsIssuedFile = "issued.txt";

// The serial number of a certificate in upper-case hex; "" when it has none.
std::string CertificateSerial(X509* cert);

class CQdsRevocationList {
  public:
    // The list of the certificate folder `folder` (the file need not exist: nothing is revoked).
    explicit CQdsRevocationList(std::filesystem::path folder);
    CQdsRevocationList(const CQdsRevocationList&) = delete;
    CQdsRevocationList& operator=(const CQdsRevocationList&) = delete;

    // Whether the certificate is revoked, reading the file again when it changed. A file that
    // cannot be read counts as revoking everything (a server refuses rather than trusts), with
    // the reason in `why`.
    bool IsRevoked(X509* cert, std::string* why);
    // How many times the list was read, reading it again first when it changed: a caller that
    // remembers the count learns whether the list changed since.
    std::uint64_t Reads();

    // Records a certificate the CA issued for `name`.
    static QdsStatus RecordIssued(const std::filesystem::path& folder, X509* cert,
                                  const std::string& name);
    // Revokes every certificate issued for `name`, in whatever case it was issued (and `extra`,
    // when given: a certificate of the name that predates the register), except `keep` (a
    // serial, or ""). `count` receives how many certificates were newly revoked.
    static QdsStatus RevokeName(const std::filesystem::path& folder, const std::string& name,
                                X509* extra, const std::string& keep, std::size_t* count);

  private:
    // Reads the file again when it changed (m_mutex held).
    void RefreshLocked();

    std::filesystem::path m_file;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_unreadable = false;
    std::string m_unreadableWhy;
    struct timespec m_mtime {};
    off_t m_size = -1;
    ino_t m_inode = 0;
    std::set<std::string> m_serials;
    std::uint64_t m_reads = 0;
};

}  // namespace platform::net
