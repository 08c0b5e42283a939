// Reading and writing PEM files of keys and certificates. Writes go to a temporary file in the
// same folder, created with the final mode, and are renamed into place, so a reader never sees a
// half-written key and a key is never readable by others, not even for a moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/net/frame/QdsStatus.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace platform::net {

QdsStatus WritePemKey(const std::filesystem::path& file, EVP_PKEY* key, bool replace);
QdsStatus WritePemCertificate(const std::filesystem::path& file, X509* cert, bool replace);
QdsStatus ReadPemKey(const std::filesystem::path& file, QdsPKey& out);
QdsStatus ReadPemCertificate(const std::filesystem::path& file, QdsX509& out);

// Writes bytes to `file` with `mode` through a temporary file and a rename.
QdsStatus WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes,
                              mode_t mode, bool replace);

}  // namespace platform::net
