/*
 * Keeps the register of issued certificates and the list of revoked ones, both as text lines of
 * serial and name. The static calls change these files: each takes the folder's lock, reads the
 * lists, and writes a whole new file. An instance only reads the revoked list, caching its serials
 * under a mutex and loading them again when the file's stamp changes. A running process thus sees
 * a revocation at its next check, without a restart.
 */
#include "platform/net/tls/CQdsRevocationList.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"
#include "platform/net/tls/QdsPemFiles.h"

namespace platform::net {
namespace {

struct Entry {
    std::string serial;
    std::string name;
};

// Serials are compared as plain text, so only the upper-case hex that CertificateSerial produces
// is accepted.
bool IsSerial(const std::string& text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Reads "<serial> <name>" lines; false when the file exists and is not such a list.
bool ReadEntries(const std::filesystem::path& file, std::vector<Entry>& out, std::string* why) {
    out.clear();
    std::ifstream in(file);
    // A file that doesn't exist is an empty list, as before the first issue or revocation. One
    // that exists but can't be opened is an error.
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) && !ec)
            return true;
        *why = file.string() + " cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty())
            continue;
        std::istringstream fields(line);
        Entry e;
        std::string rest;
        // One bad line fails the whole file, since skipping it could lose a revocation. Blank
        // lines are passed over but still counted, so the reported number matches an editor's.
        if (!(fields >> e.serial >> e.name) || (fields >> rest) || !IsSerial(e.serial) ||
            !IsValidQdsPeerName(e.name)) {
            *why =
                file.string() + ": line " + std::to_string(number) + " is not a serial and a name";
            return false;
        }
        out.push_back(std::move(e));
    }
    return true;
}

std::string Serialize(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) text += e.serial + " " + e.name + "\n";
    return text;
}

// An exclusive lock on "<folder>/revoked.lock" for one change of the files.
class ChangeLock {
  public:
    explicit ChangeLock(const std::filesystem::path& folder)
        : m_fd(platform::base::Open((folder / "revoked.lock").c_str(), O_RDWR | O_CREAT, 0600)) {
        if (m_fd && platform::base::LockFd(m_fd.get(), LOCK_EX) != 0)
            m_fd.reset();  // errno keeps the lock's cause for LockFailed
    }
    bool Held() const { return m_fd.valid(); }

  private:
    platform::base::UniqueFd m_fd;  // closing it releases the lock
};

// Reads errno, so it must be called before anything else that can change it.
QdsStatus LockFailed(const std::filesystem::path& folder) {
    return QdsStatus::Error(QDS_E_CERTIFICATE, "cannot lock " + (folder / "revoked.lock").string() +
                                                   ": " + std::strerror(errno));
}

}  // namespace

// Gives the text form used as the key in both lists. An empty result means there was no
// certificate or a conversion failed.
std::string CertificateSerial(X509* cert) {
    if (cert == nullptr)
        return {};
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    if (bn == nullptr)
        return {};
    char* hex = BN_bn2hex(bn);
    BN_free(bn);
    if (hex == nullptr)
        return {};
    // The text is copied because OpenSSL allocated hex and it has to go back through OPENSSL_free.
    std::string serial = hex;
    OPENSSL_free(hex);
    return serial;
}

CQdsRevocationList::CQdsRevocationList(std::filesystem::path folder)
    : m_file(std::move(folder) / kQdsRevokedFile) {}

// The caller holds m_mutex. The stamp is size, inode and modification time, with size -1 standing
// for no file.
void CQdsRevocationList::RefreshLocked() {
    struct stat st {};
    // The stamp is taken before the file is read. If the file is replaced in between, the older
    // stamp is remembered and the next call reads again; the other order could miss that change.
    const bool present = ::stat(m_file.c_str(), &st) == 0;
    const bool changed = !m_loaded || (present ? (st.st_size != m_size || st.st_ino != m_inode ||
                                                  st.st_mtim.tv_sec != m_mtime.tv_sec ||
                                                  st.st_mtim.tv_nsec != m_mtime.tv_nsec)
                                               : m_size != -1);
    if (!changed)
        return;
    std::vector<Entry> entries;
    std::string reason;
    m_unreadable = !ReadEntries(m_file, entries, &reason);
    m_serials.clear();
    for (const Entry& e : entries) m_serials.insert(e.serial);
    m_loaded = true;
    ++m_reads;
    m_size = present ? st.st_size : -1;
    m_inode = present ? st.st_ino : 0;
    m_mtime = present ? st.st_mtim : timespec{};
    m_unreadableWhy = m_unreadable ? reason : std::string();
}

// Refreshes first, so a change made since the last check is already counted.
std::uint64_t CQdsRevocationList::Reads() {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    return m_reads;
}

bool CQdsRevocationList::IsRevoked(X509* cert, std::string* why) {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    // A list that can't be read revokes everyone, as nobody can be shown to be absent from it.
    // This test comes first because m_serials may then hold only part of the file.
    if (m_unreadable) {
        if (why != nullptr)
            *why = !m_unreadableWhy.empty() ? m_unreadableWhy : m_file.string() + " cannot be read";
        return true;
    }
    const std::string serial = CertificateSerial(cert);
    // A certificate without a readable serial can't be looked up and is refused too.
    if (serial.empty() || m_serials.count(serial) > 0) {
        if (why != nullptr)
            *why = "the certificate (serial " + serial + ") was revoked";
        return true;
    }
    return false;
}

// Reading and rewriting happen under one lock, so two certificates issued at the same time both
// stay in the register.
QdsStatus CQdsRevocationList::RecordIssued(const std::filesystem::path& folder, X509* cert,
                                           const std::string& name) {
    ChangeLock lock(folder);
    if (!lock.Held())
        return LockFailed(folder);
    std::vector<Entry> issued;
    std::string why;
    if (!ReadEntries(folder / kQdsIssuedFile, issued, &why))
        return QdsStatus::Error(QDS_E_CERTIFICATE, why);
    issued.push_back({CertificateSerial(cert), name});
    return WriteFileAtomically(folder / kQdsIssuedFile, Serialize(issued), 0600, true);
}

QdsStatus CQdsRevocationList::RevokeName(const std::filesystem::path& folder,
                                         const std::string& name, X509* extra,
                                         const std::string& keep, std::size_t* count) {
    *count = 0;
    ChangeLock lock(folder);
    if (!lock.Held())
        return LockFailed(folder);
    std::vector<Entry> issued;
    std::vector<Entry> revoked;
    std::string why;
    // Both lists must be readable before anything changes; the revoked file is rewritten whole,
    // and entries not read would be lost.
    if (!ReadEntries(folder / kQdsIssuedFile, issued, &why) ||
        !ReadEntries(folder / kQdsRevokedFile, revoked, &why))
        return QdsStatus::Error(QDS_E_CERTIFICATE, why);
    std::set<std::string> already;
    for (const Entry& e : revoked) already.insert(e.serial);
    // The folder's own certificate (the host's identity, in the CA's folder) is no client's,
    // though it carries the name of the central server's client: revoking that name must not cut
    // the host off from its own sessions.
    QdsX509 own;
    // Putting the host's serial among those already revoked makes the loop below skip it without
    // writing it to the list.
    if (ReadPemCertificate(folder / kQdsIdentityCertFile, own).IsSuccess())
        already.insert(CertificateSerial(own.get()));
    std::vector<std::string> serials;
    for (const Entry& e : issued)
        if (SameQdsPeerName(e.name, name))  // one client, whatever case it was issued in
            serials.push_back(e.serial);
    if (extra != nullptr)
        serials.push_back(CertificateSerial(extra));
    for (const std::string& serial : serials) {
        // The insert also removes duplicates. With A1, B2 and C3 issued, A1 already revoked, C3 to
        // keep and B2 passed as extra too, only B2 is added and the count is 1.
        if (serial.empty() || serial == keep || !already.insert(serial).second)
            continue;
        revoked.push_back({serial, name});
        ++*count;
    }
    // With nothing new the file isn't rewritten, so its stamp stays the same and running instances
    // don't reload it.
    if (*count == 0)
        return QdsStatus::Success();
    return WriteFileAtomically(folder / kQdsRevokedFile, Serialize(revoked), 0644, true);
}

}  // namespace platform::net
