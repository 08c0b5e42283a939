// The instance CA and the identities it issues, checked with the openssl command-line tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"
#include "tests/platform/net/TestCertificates.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace platform::net;
using testsupport::RunCommand;
using testsupport::TempDir;

namespace {

// The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
// sticky: a regular file's 0100600 gives 0600. If stat fails, the zeroed structure gives 0, which
// matches none of the modes expected below.
unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The same identity must verify for both ends of a connection, as client and as server. The first
// run trusts the CA's own certificate and the second the copy in the identity's folder, so that
// copy is checked too.
TEST(CertificateAuthority, IssuedIdentityVerifiesWithOpenssl) {
    TempDir dir;
    nettest::TestCertificates certs(dir.path());
    const auto client = certs.Issue("client-01");

    auto verify =
        RunCommand({"openssl", "verify", "-CAfile", (certs.CaFolder() / "ca.crt").string(),
                    "-purpose", "sslclient", (client / "identity.crt").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    auto server = RunCommand({"openssl", "verify", "-CAfile", (client / "ca.crt").string(),
                              "-purpose", "sslserver", (client / "identity.crt").string()});
    EXPECT_EQ(server.exitCode, 0) << server.output;
    auto subject = RunCommand(
        {"openssl", "x509", "-noout", "-subject", "-in", (client / "identity.crt").string()});
    EXPECT_NE(subject.output.find("CN = client-01"), std::string::npos) << subject.output;
    auto key = RunCommand({"openssl", "pkey", "-noout", "-in", (client / "identity.key").string()});
    EXPECT_EQ(key.exitCode, 0) << key.output;

    // Private keys and the folder around the identity are open to their owner only.
    EXPECT_EQ(Mode(certs.CaFolder() / "ca.key"), 0600u);
    EXPECT_EQ(Mode(client / "identity.key"), 0600u);
    EXPECT_EQ(Mode(client), 0700u);

    std::shared_ptr<CQdsTlsContext> tls;
    ASSERT_TRUE(CQdsTlsContext::Load(client, tls).IsSuccess());
    EXPECT_EQ(tls->OwnName(), "client-01");
}

TEST(CertificateAuthority, RefusesToOverwriteAndBadNames) {
    // The CA lives one level down, so that an escape through ".." would land in the test's own
    // folder, where the check below can see it.
    TempDir top;
    const std::filesystem::path dir = top / "ca";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(CQdsCertificateAuthority::Create(dir, "ca").IsSuccess());
    // Keeps the key's bytes to show that the refused second Create left them alone. A replaced CA
    // key would leave every identity issued before it unverifiable.
    const std::string before = testsupport::ReadFile(dir / "ca.key");
    EXPECT_EQ(CQdsCertificateAuthority::Create(dir, "ca").code, QDS_E_CERTIFICATE);
    EXPECT_EQ(testsupport::ReadFile(dir / "ca.key"), before);

    std::unique_ptr<CQdsCertificateAuthority> ca;
    ASSERT_TRUE(CQdsCertificateAuthority::Load(dir, ca).IsSuccess());
    for (const char* bad : {"", "../x", "a/b", "-x", ".hidden", "name with space", "a*b",
                            "0123456789012345678901234567890123456789012345678901234567890123456"})
        EXPECT_EQ(ca->IssueIdentity(bad, dir / "out").code, QDS_E_ARGUMENT) << bad;
    // "../x" could land in either of two places: taken from the CA's folder it is top/x, and taken
    // from the output folder "out" it is x inside the CA's folder.
    EXPECT_FALSE(std::filesystem::exists(top / "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    ASSERT_TRUE(ca->IssueIdentity("one", dir / "one").IsSuccess());
    // The name is valid this time, so the refusal is QDS_E_CERTIFICATE and not QDS_E_ARGUMENT: an
    // identity already there is replaced only when the third argument is true.
    EXPECT_EQ(ca->IssueIdentity("one", dir / "one").code, QDS_E_CERTIFICATE);
    EXPECT_TRUE(ca->IssueIdentity("one", dir / "one", true).IsSuccess());
}

TEST(CertificateAuthority, TlsContextRefusesIncompleteOrMismatchedFolders) {
    TempDir dir;
    nettest::TestCertificates certs(dir.path());
    const auto a = certs.Issue("a");
    const auto b = certs.Issue("b");
    std::shared_ptr<CQdsTlsContext> tls;
    EXPECT_EQ(CQdsTlsContext::Load(dir / "missing", tls).code, QDS_E_CERTIFICATE);
    // Both identities come from the same CA and each is sound by itself; only the pairing of a's
    // certificate with b's key is wrong. Without overwrite_existing the copy would fail, as a
    // already has a key.
    std::filesystem::copy_file(b / kQdsIdentityKeyFile, a / kQdsIdentityKeyFile,
                               std::filesystem::copy_options::overwrite_existing);
    QdsStatus s = CQdsTlsContext::Load(a, tls);
    EXPECT_EQ(s.code, QDS_E_CERTIFICATE) << s.text;
}

// Dots are fine inside a name, but ".." is refused because it means the parent folder in a path.
// The last name has 65 characters, one more than X.509 allows in a common name.
TEST(PeerName, AcceptsOnlySafeNames) {
    EXPECT_TRUE(IsValidQdsPeerName("client_1.example-a"));
    EXPECT_FALSE(IsValidQdsPeerName(""));
    EXPECT_FALSE(IsValidQdsPeerName(".."));
    EXPECT_FALSE(IsValidQdsPeerName("a'b"));
    EXPECT_FALSE(IsValidQdsPeerName(std::string(65, 'a')));
}

}  // namespace
