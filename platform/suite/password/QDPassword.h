// Stored passwords. A password kept in the database or the settings is stored encrypted with
// AES-256-GCM under the instance's password key, the 32 random bytes of "<home>/certs/password.key"
// (mode 0600, made by `upd-host init`). The stored text is
//     "QDPWD1:" + base64(12-byte nonce | cipher text | 16-byte tag)
// so a stored text that was altered, made under another home's key, or is not of this form fails to
// decrypt. Clear text is never logged, and every buffer that held it or the key is wiped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/base/CZuError.h"
#include "platform/base/Export.h"

class QDPassword {
  public:
    // The encryption type a message's protected text carries when it holds this stored form.
    // Type 0 is clear text and type 1 a text blanked before it was logged; 2 means nothing else.
    static constexpr int kStoredEncryptionType = 2;

    // Decrypts `stored` into `out`, a buffer of `capacity` bytes that receives the clear text and a
    // terminating zero. False (and `out` emptied) when the text does not decrypt, the key is
    // missing or unsafe, or the clear text does not fit in capacity - 1 characters.
    UPD_EXPORT static bool decrypt(const char* stored, char* out, size_t capacity);

    // Encrypts `clear` for storing; a fresh nonce each time. False when the key is missing or
    // unsafe.
    UPD_EXPORT static bool encrypt(const char* clear, std::string& stored);

    // The key file of the current instance home.
    UPD_EXPORT static std::filesystem::path KeyFilePath();

    // Makes the key file when it is missing (32 random bytes, mode 0600). An existing key is never
    // replaced, since every stored password depends on it; its mode is set back to 0600 when
    // others could read it. An existing file that is not a key (wrong size, not a regular file) is
    // an error.
    UPD_EXPORT static CZuError CreateKeyFile(const std::filesystem::path& file);
};
