/*
 * Encodes keys and certificates as PEM in a memory BIO and hands the bytes to WriteFileAtomically,
 * which makes them appear under the final name in one step. Reading parses straight from the file
 * into an owning handle. Failures come back as QDS_E_CERTIFICATE with the file's path in front of
 * the reason.
 */
#include "platform/net/tls/QdsPemFiles.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/base/PosixIo.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

QdsStatus Fail(const std::filesystem::path& file, const std::string& why) {
    return QdsStatus::Error(QDS_E_CERTIFICATE, file.string() + ": " + why);
}

std::string BioBytes(BIO* bio) {
    // The bytes belong to the BIO, so they are copied out before it is freed.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

QdsStatus WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes,
                              mode_t mode, bool replace) {
    std::error_code ec;
    // The link itself is examined, so a dangling symlink counts as existing; a status that cannot
    // be read also refuses the write.
    if (!replace &&
        std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
        return Fail(file, "exists already");
    std::random_device random;
    const std::filesystem::path temp =
        file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(random()));
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!fd.valid())
        return Fail(file, std::string("cannot create: ") + std::strerror(errno));
    int why = platform::base::WriteAll(fd.get(), bytes);
    // The umask may have removed bits from the mode given at creation; this sets it exactly.
    if (why == 0 && ::fchmod(fd.get(), mode) != 0)
        why = errno;
    // Synced before the rename, so that after a crash the final name does not point to data that
    // never reached the disk.
    if (why == 0)
        why = platform::base::SyncFd(fd.get());
    // Closes even after an earlier failure, but reports its own error only when there was none
    // before.
    if (const int closed = fd.Close(); why == 0)
        why = closed;
    if (why == 0 && ::rename(temp.c_str(), file.c_str()) != 0)
        why = errno;
    if (why != 0) {
        ::unlink(temp.c_str());
        return Fail(file, std::string("cannot write: ") + std::strerror(why));
    }
    return QdsStatus::Success();
}

QdsStatus WritePemKey(const std::filesystem::path& file, EVP_PKEY* key, bool replace) {
    QdsBio bio(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the key is written unencrypted and the 0600 mode is what keeps it
    // private.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Fail(file, TakeOpenSslError("cannot encode the key"));
    return WriteFileAtomically(file, BioBytes(bio.get()), 0600, replace);
}

QdsStatus WritePemCertificate(const std::filesystem::path& file, X509* cert, bool replace) {
    QdsBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return Fail(file, TakeOpenSslError("cannot encode the certificate"));
    return WriteFileAtomically(file, BioBytes(bio.get()), 0644, replace);
}

QdsStatus ReadPemKey(const std::filesystem::path& file, QdsPKey& out) {
    QdsBio bio(BIO_new_file(file.c_str(), "r"));
    if (!bio)
        return Fail(file, TakeOpenSslError("cannot open"));
    // A failed parse leaves `out` empty, while a file that cannot be opened leaves it as it was.
    out.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!out)
        return Fail(file, TakeOpenSslError("not a PEM private key"));
    return QdsStatus::Success();
}

QdsStatus ReadPemCertificate(const std::filesystem::path& file, QdsX509& out) {
    QdsBio bio(BIO_new_file(file.c_str(), "r"));
    if (!bio)
        return Fail(file, TakeOpenSslError("cannot open"));
    // Takes the first certificate in the file; further ones are not read.
    out.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!out)
        return Fail(file, TakeOpenSslError("not a PEM certificate"));
    return QdsStatus::Success();
}

}  // namespace platform::net
