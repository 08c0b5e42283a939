// Certificate folders for session tests: one instance CA with identities issued by it, and a
// second, unrelated CA for peers that must be refused.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/CQdsTlsContext.h"

namespace nettest {

class TestCertificates {
  public:
    // Makes a CA in `folder`/<caName>.
    TestCertificates(const std::filesystem::path& folder, const std::string& caName = "test-ca")
        : m_caFolder(folder / caName) {
        EXPECT_TRUE(
            platform::net::CQdsCertificateAuthority::Create(m_caFolder, caName).IsSuccess());
        EXPECT_TRUE(platform::net::CQdsCertificateAuthority::Load(m_caFolder, m_ca).IsSuccess());
    }

    // Issues `name` into its own folder and returns that folder.
    std::filesystem::path Issue(const std::string& name) {
        const auto folder = m_caFolder / "clients" / name;
        EXPECT_TRUE(m_ca->IssueIdentity(name, folder).IsSuccess());
        return folder;
    }

    std::shared_ptr<platform::net::CQdsTlsContext> Context(const std::string& name) {
        std::shared_ptr<platform::net::CQdsTlsContext> tls;
        platform::net::QdsStatus s = platform::net::CQdsTlsContext::Load(Issue(name), tls);
        EXPECT_TRUE(s.IsSuccess()) << s.text;
        return tls;
    }

    const std::filesystem::path& CaFolder() const { return m_caFolder; }

  private:
    std::filesystem::path m_caFolder;
    std::unique_ptr<platform::net::CQdsCertificateAuthority> m_ca;
};

}  // namespace nettest
