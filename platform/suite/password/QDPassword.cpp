/*
 * Turns clear passwords into self-contained text and back, with the cipher, base64 and key
 * handling in file-local helpers. encrypt measures the text, loads the key and passes both to
 * Seal; decrypt goes the other way, checking prefix and base64 before it loads the key and calls
 * Open. Both read the key file anew on each call, so no key stays in memory between calls. Neither
 * makes a missing key: CreateKeyFile must have run for the instance home first.
 */
#include "platform/suite/password/QDPassword.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/InstanceHome.h"
#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Upper bound on the stored text. encrypt keeps clear text under half of it, so that nonce, tag,
// base64 growth and prefix still fit and decrypt accepts whatever encrypt made.
constexpr size_t kMaxStoredSize = 64 * 1024;
constexpr char kPrefix[] = "QDPWD1:";
constexpr char kKeyFileName[] = "password.key";

// Bytes that are wiped when they go: the key and every copy of clear text.
class SecretBytes {
  public:
    explicit SecretBytes(size_t size = 0) : m_bytes(size) {}
    ~SecretBytes() { Wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    void Wipe() {
        if (!m_bytes.empty())
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    // Wipes first, because a growing vector may move to a new block and free the old one
    // uncleared. The former content is lost; every byte is zero afterwards.
    void resize(size_t size) {
        Wipe();
        m_bytes.resize(size);
    }

  private:
    std::vector<unsigned char> m_bytes;
};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

void LogError(const char* function, const std::string& text) {
    EvDebug log;
    // The text goes in as an argument, not as the format, since a path in it may contain a percent
    // sign.
    log.Debug(function, "%s", text.c_str());
}

// Reads the key; refuses a key file that others can read or that is not exactly one key.
bool LoadKey(SecretBytes& key, const char* function) {
    const auto path = QDPassword::KeyFilePath();
    const platform::base::UniqueFd fd = platform::base::OpenNoFollow(path.c_str(), O_RDONLY);
    if (!fd.valid()) {
        LogError(function,
                 "Cannot open password key file [" + path.string() + "]: " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, so the file examined is the one read below, even if the
    // path is replaced meanwhile.
    bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) == kKeySize;
    if (!ok) {
        LogError(function, "Password key file [" + path.string() + "] is not a key");
    } else if ((st.st_mode & 077) != 0) {
        // Any group or other permission bit refuses the key: 0640 & 077 leaves 040, while 0600
        // leaves 0.
        LogError(function, "Password key file [" + path.string() +
                               "] can be read by others; run 'upd-host init --force'");
        ok = false;
    } else {
        key.resize(kKeySize);
        size_t got = 0;
        ok = platform::base::ReadAll(fd.get(), key.data(), kKeySize, &got) == 0 && got == kKeySize;
        if (!ok)
            LogError(function, "Cannot read password key file [" + path.string() + "]");
    }
    return ok;
}

std::string Base64Encode(const unsigned char* data, size_t size) {
    // Every started group of 3 bytes becomes 4 characters: an empty password seals to 12 + 16 = 28
    // bytes, giving 4 * (30 / 3) = 40. EVP_EncodeBlock also writes a terminating zero, which lands
    // on the string's own terminator.
    std::string text(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                            static_cast<int>(size));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

bool Base64Decode(const std::string& text, std::vector<unsigned char>& bytes) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    bytes.assign(3 * text.size() / 4, 0);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    if (text.back() == '=')
        ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++padding;
    // For "QUI=" the decoder reports 3 bytes and one padding sign is counted, leaving the 2 real
    // bytes. Without this the tag, taken from the end, would be read from the wrong place.
    bytes.resize(static_cast<size_t>(n) - padding);
    return true;
}

// Lays out nonce, cipher text and tag in one buffer and encodes it. The prefix is authenticated
// but not encrypted, so Open must feed the same 7 bytes, without the terminating zero. `stored` is
// assigned only when every step succeeded.
bool Seal(const SecretBytes& key, const unsigned char* clear, size_t size, std::string& stored) {
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::vector<unsigned char> sealed(kNonceSize + size + kTagSize);
    std::memcpy(sealed.data(), nonce, kNonceSize);
    int len = 0;
    int total = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(kPrefix);
    bool ok = ctx &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, sizeof kPrefix - 1) == 1 &&
              EVP_EncryptUpdate(ctx.get(), sealed.data() + kNonceSize, &len, clear,
                                static_cast<int>(size)) == 1;
    // The length is kept before the final call overwrites len; the sum is the offset at which the
    // tag goes.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), sealed.data() + kNonceSize + total, &len) == 1;
    total += len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                   sealed.data() + kNonceSize + total) == 1;
    if (ok)
        stored = kPrefix + Base64Encode(sealed.data(), sealed.size());
    return ok;
}

// Reverses Seal. On false, `clear` may already hold decrypted bytes that failed the tag check, so
// a caller must not use them; the destructor wipes them.
bool Open(const SecretBytes& key, const std::vector<unsigned char>& sealed, SecretBytes& clear) {
    if (sealed.size() < kNonceSize + kTagSize)
        return false;
    const size_t size = sealed.size() - kNonceSize - kTagSize;
    // One byte more than the cipher text, for the terminating zero; an empty password thus yields
    // a size of 1.
    clear.resize(size + 1);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(kPrefix);
    // Copied because the cipher call takes the tag through a non-const pointer and `sealed` is
    // const.
    std::vector<unsigned char> tag(sealed.end() - kTagSize, sealed.end());
    bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, sizeof kPrefix - 1) == 1 &&
        EVP_DecryptUpdate(ctx.get(), clear.data(), &len, sealed.data() + kNonceSize,
                          static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
    int finalLen = 0;
    // The tag is checked here: altered text or another key fails.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), clear.data() + len, &finalLen) == 1;
    if (!ok)
        return false;
    clear.data()[size] = 0;
    return true;
}

// Clears the whole buffer, not just its first byte, so no earlier clear text remains behind the
// terminator. A null or zero-sized buffer is left alone.
void Empty(char* out, size_t capacity) {
    if (out != nullptr && capacity > 0)
        OPENSSL_cleanse(out, capacity);
}

}  // namespace

std::filesystem::path QDPassword::KeyFilePath() {
    return platform::base::InstanceHome() / "certs" / kKeyFileName;
}

bool QDPassword::decrypt(const char* stored, char* out, size_t capacity) {
    const char* function = "QDPassword::decrypt";
    // Done before any check, so that each failure below leaves the caller with an empty string.
    Empty(out, capacity);
    if (stored == nullptr || out == nullptr || capacity == 0) {
        LogError(function, "Invalid arguments");
        return false;
    }
    // Reading stops one byte past the limit: a length of 65537 shows that the text is too long
    // without scanning the rest of it.
    const std::string text(stored, ::strnlen(stored, kMaxStoredSize + 1));
    std::vector<unsigned char> sealed;
    if (text.size() > kMaxStoredSize || text.rfind(kPrefix, 0) != 0 ||
        !Base64Decode(text.substr(sizeof kPrefix - 1), sealed)) {
        LogError(function, "The stored password is not in the stored form");
        return false;
    }
    SecretBytes key;
    if (!LoadKey(key, function))
        return false;
    SecretBytes clear;
    if (!Open(key, sealed, clear)) {
        LogError(function, "The stored password does not decrypt with this home's key");
        return false;
    }
    const size_t length = ::strnlen(reinterpret_cast<const char*>(clear.data()), clear.size());
    // An inner zero byte would silently shorten the password for a caller that treats it as a C
    // string, so it is refused. A password of 8 characters needs a capacity of at least 9, as the
    // terminator is copied too.
    if (length != clear.size() - 1 || length >= capacity) {
        LogError(function, length >= capacity ? "The password does not fit the buffer"
                                              : "The password holds a zero byte");
        return false;
    }
    std::memcpy(out, clear.data(), length + 1);
    return true;
}

bool QDPassword::encrypt(const char* clear, std::string& stored) {
    const char* function = "QDPassword::encrypt";
    if (clear == nullptr) {
        LogError(function, "Invalid arguments");
        return false;
    }
    // The scan is bounded, and 32768 bytes or more are refused. The longest accepted text, 32767
    // bytes, seals to 32795 and encodes to 43728 characters, 43735 with the prefix, below the
    // limit in decrypt. An empty password is accepted.
    const size_t length = ::strnlen(clear, kMaxStoredSize);
    if (length >= kMaxStoredSize / 2) {
        LogError(function, "The password is too long");
        return false;
    }
    SecretBytes key;
    if (!LoadKey(key, function))
        return false;
    if (!Seal(key, reinterpret_cast<const unsigned char*>(clear), length, stored)) {
        LogError(function, "Cannot encrypt the password");
        return false;
    }
    return true;
}

CZuError QDPassword::CreateKeyFile(const std::filesystem::path& file) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path counts as not a regular file
    // and gives EINVAL, even when it points to a key.
    if (::lstat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != kKeySize)
            return FXErrorUtil::ErrorHResult(
                EINVAL, "[" + file.string() + "] is not a password key", FX_LOCATION);
        if ((st.st_mode & 077) != 0 && ::chmod(file.c_str(), 0600) != 0)
            return FXErrorUtil::ErrorHResult(
                errno, "Cannot set the mode of [" + file.string() + "]", FX_LOCATION);
        return CZuError::Success();
    }
    SecretBytes key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1)
        return FXErrorUtil::ErrorHResult(EIO, "No random bytes for the password key", FX_LOCATION);
    // Written under a temporary name and linked into place, so that the key file is either
    // complete or absent, and a key made at the same moment by another process is never replaced.
    const std::filesystem::path temp = file.string() + ".tmp" + std::to_string(::getpid());
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd.valid())
        return FXErrorUtil::ErrorHResult(
            errno, "Cannot create [" + temp.string() + "]: " + std::strerror(errno), FX_LOCATION);
    bool ok = platform::base::WriteAll(fd.get(), key.data(), kKeySize) == 0 &&
              platform::base::SyncFd(fd.get()) == 0;
    // Close runs first in the expression, so the descriptor is closed even after a failed write,
    // and an error reported only at closing still counts. The sync before it puts the key on disk
    // before the final name appears.
    ok = fd.Close() == 0 && ok;
    int err = 0;
    // Unlike rename, link fails with EEXIST when the target exists. errno is saved at once because
    // the unlink that follows may change it; the temporary name goes on success and failure alike.
    if (ok && ::link(temp.c_str(), file.c_str()) != 0)
        err = errno;
    ::unlink(temp.c_str());
    if (!ok)
        return FXErrorUtil::ErrorHResult(EIO, "Cannot write [" + file.string() + "]", FX_LOCATION);
    // Another process made the file first. The second call finds it and checks its type, size and
    // mode like any existing key.
    if (err == EEXIST)
        return CreateKeyFile(file);
    if (err != 0)
        return FXErrorUtil::ErrorHResult(
            err, "Cannot create [" + file.string() + "]: " + std::strerror(err), FX_LOCATION);
    return CZuError::Success();
}
