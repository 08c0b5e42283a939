// Stored passwords: round trip, tampering, another home's key, unsafe key files, and that clear
// text never reaches the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/log/LogCapture.h"
#include "platform/suite/password/QDPassword.h"
#include "tests/platform/suite/ServicesTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Exercises QDPassword with a key file inside a temporary home: texts are encrypted, decrypted,
// altered, or read under a wrong, exposed, damaged or missing key. The fixture makes the home and
// then the key before each test, since encrypting and decrypting both depend on that file. Tests
// that change the key encrypt first, so the stored text is good and only the key can cause the
// failure. Failures are judged by the return value, the output buffer and the captured log.
mode_t Mode(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// m_home is a member, so it is constructed before SetUp runs and KeyFilePath already points into
// it when the key is made.
class PasswordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    }
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
    // failed encryption is still reported, and the test goes on with whatever text came back.
    std::string Encrypt(const std::string& clear) {
        std::string stored;
        EXPECT_TRUE(QDPassword::encrypt(clear.c_str(), stored));
        return stored;
    }
    suitetest::TestHome m_home;
};

TEST_F(PasswordTest, KeyFileIsPrivateAndLivesInTheHome) {
    const fs::path key = m_home / "certs/password.key";
    EXPECT_EQ(QDPassword::KeyFilePath(), key);
    // 32 bytes is the key length of AES-256.
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(Mode(key), 0600u);
}

TEST_F(PasswordTest, RoundTripsAndUsesAFreshNonceEachTime) {
    // Covers the empty text, quotes and dollar signs, text outside ASCII, and 511 characters,
    // which with the terminator exactly fill the 512-byte buffer below.
    for (const std::string& clear : {std::string(), std::string("s3cret pa$$ \"quoted\""),
                                     std::string(511, 'x'), std::string("\xc3\xa9t\xc3\xa9")}) {
        const std::string stored = Encrypt(clear);
        EXPECT_EQ(stored.rfind("QDPWD1:", 0), 0u);
        // Searching for an empty string succeeds at position 0, which would fail this check. The
        // empty case looks for byte 1 instead, which Base64 text does not contain.
        EXPECT_EQ(stored.find(clear.empty() ? "\x01" : clear), std::string::npos);
        char out[512];
        ASSERT_TRUE(QDPassword::decrypt(stored.c_str(), out, sizeof out)) << clear.size();
        EXPECT_EQ(std::string(out), clear);
    }
    EXPECT_NE(Encrypt("same"), Encrypt("same"));
}

TEST_F(PasswordTest, AnythingButAnIntactStoredTextFails) {
    const std::string stored = Encrypt("hunter2");
    std::string flipped = stored;
    // Index 10 lies past the seven-character prefix, in the part that encodes the nonce. Choosing
    // between A and B makes sure the character really changes.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // Four characters are one whole Base64 group, so the rest still decodes. Here 12 nonce, 7 text
    // and 16 tag bytes make 35, and the cut leaves 33, so the authentication must catch it.
    std::string shortened = stored.substr(0, stored.size() - 4);
    std::string otherPrefix = "QDPWD2:" + stored.substr(7);
    for (const std::string& bad :
         {flipped, shortened, otherPrefix, std::string("hunter2"), std::string(""),
          std::string("QDPWD1:"), std::string("QDPWD1:!!!!"), std::string("QDPWD1:AAAA")}) {
        SCOPED_TRACE(bad);
        char out[64];
        // Filled with a visible character, so the terminator found afterwards shows that a failed
        // call empties the buffer.
        std::memset(out, 'z', sizeof out);
        EXPECT_FALSE(QDPassword::decrypt(bad.c_str(), out, sizeof out));
        EXPECT_EQ(out[0], '\0');
    }
    char out[8];
    EXPECT_FALSE(QDPassword::decrypt(nullptr, out, sizeof out));
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), nullptr, 8));
    // "hunter2" needs 8 bytes with its terminator.
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, 7));
    EXPECT_TRUE(QDPassword::decrypt(stored.c_str(), out, 8));
}

TEST_F(PasswordTest, AnotherHomesKeyDoesNotDecrypt) {
    const std::string stored = Encrypt("shared");
    suitetest::TestHome other;  // becomes the current home
    // The new home needs a key of its own. Without it decryption would fail for a missing file and
    // prove nothing about a wrong key.
    ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    char out[64];
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
}

TEST_F(PasswordTest, RefusesAKeyOthersCanReadAndInitRepairsIt) {
    const std::string stored = Encrypt("pw");
    const fs::path key = QDPassword::KeyFilePath();
    // Opens the file to group and others; its contents stay the same.
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    // Has to exist before the decryption, because the warning is logged during that call.
    platform::log::LogCapture capture;
    char out[16];
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
    EXPECT_TRUE(capture.Contains("can be read by others"));
    // Making the key again keeps it (the stored text still decrypts) and closes its mode.
    ASSERT_TRUE(QDPassword::CreateKeyFile(key).IsSuccess());
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_TRUE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "pw");
}

TEST_F(PasswordTest, MissingOrDamagedKeyFails) {
    const fs::path key = QDPassword::KeyFilePath();
    const std::string stored = Encrypt("pw");
    // Five bytes instead of 32. The mode is set to 0600 next, so the failure comes from the length
    // and not from the permissions.
    testsupport::WriteFile(key, "short");
    ::chmod(key.c_str(), 0600);
    char out[16];
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
    EXPECT_TRUE(QDPassword::CreateKeyFile(key).IsError());  // never replaced
    fs::remove(key);
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
    std::string again;
    // Encryption does not make a missing key by itself; it fails until CreateKeyFile has been
    // called.
    EXPECT_FALSE(QDPassword::encrypt("pw", again));
}

TEST_F(PasswordTest, ClearTextNeverReachesTheLog) {
    platform::log::LogCapture capture(10);
    const std::string clear = "Never-Logged-Secret";
    const std::string stored = Encrypt(clear);
    // The clear text has 19 characters and needs 20 bytes.
    char out[8];  // too small: a failure that knows the clear text
    EXPECT_FALSE(QDPassword::decrypt(stored.c_str(), out, sizeof out));
    char big[64];
    EXPECT_TRUE(QDPassword::decrypt(stored.c_str(), big, sizeof big));
    // Makes sure something was logged, as the loop below would pass on an empty capture.
    EXPECT_FALSE(capture.Lines().empty());
    for (const auto& line : capture.Lines()) EXPECT_EQ(line.find(clear), std::string::npos) << line;
}

// The key the openssl command line makes of the same bytes decrypts what we stored: the stored
// form is plain AES-256-GCM.
TEST_F(PasswordTest, StoredFormIsStandardGcm) {
    const std::string stored = Encrypt("interop");
    // Takes the stored form apart independently: after the prefix comes Base64 of a 12-byte nonce,
    // then ciphertext and tag. The prefix is also the associated data, so changing it breaks the
    // authentication. Exit code 77 reports that the Python module is absent.
    const std::string script = R"(
import base64, sys
try:
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    sys.exit(77)
key = open(sys.argv[1], 'rb').read()
raw = base64.b64decode(sys.argv[2][len('QDPWD1:'):])
print(AESGCM(key).decrypt(raw[:12], raw[12:], b'QDPWD1:').decode(), end='')
)";
    auto r = testsupport::RunCommand(
        {"python3", "-c", script, QDPassword::KeyFilePath().string(), stored});
    // A missing module skips the test, while any other nonzero exit code fails it below.
    if (r.exitCode == 77)
        GTEST_SKIP() << "python3 cryptography is not installed";
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "interop");
}

}  // namespace
