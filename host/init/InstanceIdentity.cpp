/*
 * Ties a home to the database it uses by comparing two recorded marks, a CA fingerprint and an
 * encrypted known text, with the home's own certificate and password key. One entry point reads
 * the marks from the database and refuses a home that does not match; the other computes the marks
 * from the home, for the seeding step to store. The comparison has to come before the home makes a
 * CA or key, while computing the marks needs a readable certificate and a usable key.
 */
#include "host/init/InstanceIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/suite/password/QDPassword.h"
#include "src/db/operator/HomeInitRows.h"

namespace host {
namespace {

using platform::db::DB_SUCCESS;

// The text the key check stores; any instance's key encrypts it, only the same key reads it back.
constexpr const char* kKeyCheckText = "updatepatches instance key";

std::filesystem::path CaCertificate(const InitContext& ctx) {
    return ctx.home.certFolder() / "ca.crt";
}

std::filesystem::path PasswordKey(const InitContext& ctx) {
    return ctx.home.certFolder() / "password.key";
}

bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

// The SHA-256 of the certificate (its DER form) in lower-case hex; "" when it cannot be read.
std::string Fingerprint(const std::filesystem::path& file) {
    // The e flag closes the file on exec, and unique_ptr skips fclose when fopen returned null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "re"),
                                                       &std::fclose);
    if (!in)
        return {};
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(in.get(), nullptr, nullptr, nullptr),
                                                &X509_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest.data(), &size) != 1)
        return {};
    std::string hex;
    // Two hex digits and the terminating null: byte 10 becomes 0a, and the 32 bytes of a SHA-256
    // give 64 characters.
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The rows the database records, by name; false (reason in `why`) when it cannot be read. A
// database without a schema records nothing.
bool RecordedMarks(std::string* ca, std::string* key, bool* recorded, std::string* why) {
    *recorded = false;
    platform::db::DBConnectInfo info;
    if (!platform::db::ParseConnectionString(platform::db::CurrentDBConnectionString(), &info, why))
        return false;
    // Only init makes a database: a SQLite file that is not there yet records no instance.
    std::error_code ec;
    // An in-memory database starts empty, so it has no marks either. Returning true with recorded
    // still false tells the caller that nothing is recorded, not that reading failed.
    if (info.engine == platform::db::DBEngine::SQLite &&
        (info.target == ":memory:" || !std::filesystem::exists(info.target, ec)))
        return true;
    auto conn = platform::db::DBConnection::Open(info, why);
    if (!conn)
        return false;
    int version = 0;
    if (platform::db::ReadSchemaVersion(*conn, &version, why) != DB_SUCCESS)
        return false;
    // Version 0 means no schema, so there are no marks to read yet.
    if (version == 0)
        return true;
    return upd::db::ReadInstanceMarks(*conn, ca, key, recorded, why);
}

// Whether the home's key decrypts the recorded check.
bool KeyReadsCheck(const std::string& stored) {
    // Room for the 26 characters of the check text and its null.
    std::array<char, 64> clear{};
    const bool ok = QDPassword::decrypt(stored.c_str(), clear.data(), clear.size()) &&
                    std::string(clear.data()) == kKeyCheckText;
    clear.fill('\0');
    return ok;
}

}  // namespace

bool CheckDatabaseInstance(const InitContext& ctx) {
    // CurrentDBConnectionString and QDPassword are given no path, so the home has to be set before
    // either is used.
    platform::base::SetInstanceHome(ctx.home.root);
    std::string ca, key, why;
    bool recorded = false;
    if (!RecordedMarks(&ca, &key, &recorded, &why)) {
        ctx.err << "init: database: " << why << "\n";
        return false;
    }
    if (!recorded)
        return true;
    const std::string fix =
        "the database belongs to another instance; a home shares it only as "
        "that instance: copy that home's certs/ folder (its CA, certificates "
        "and password.key) into " +
        ctx.home.certFolder().string() + ", then run init again";
    // An empty mark is not compared. An unreadable certificate gives an empty fingerprint, which
    // differs from a recorded one, so that home is refused as well.
    if (!ca.empty() && (!Exists(CaCertificate(ctx)) || Fingerprint(CaCertificate(ctx)) != ca)) {
        ctx.err << "init: " << fix << " (this home's CA is not that instance's)\n";
        return false;
    }
    // The key is tested by decrypting the recorded text, since the mark is that text in encrypted
    // form and not a fingerprint of the key.
    if (!key.empty() && (!Exists(PasswordKey(ctx)) || !KeyReadsCheck(key))) {
        ctx.err << "init: " << fix << " (this home's password key is not that instance's)\n";
        return false;
    }
    return true;
}

bool HomeInstanceMarks(const InitContext& ctx, std::string* caFingerprint, std::string* keyCheck) {
    platform::base::SetInstanceHome(ctx.home.root);
    *caFingerprint = Fingerprint(CaCertificate(ctx));
    if (caFingerprint->empty()) {
        ctx.err << "init: cannot read " << CaCertificate(ctx).string() << "\n";
        return false;
    }
    if (!QDPassword::encrypt(kKeyCheckText, *keyCheck)) {
        ctx.err << "init: the password key " << PasswordKey(ctx).string() << " cannot encrypt\n";
        return false;
    }
    return true;
}

}  // namespace host
