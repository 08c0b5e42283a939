// Loading descriptions: where they are found, the process-wide cache and when it reads a file
// again, CR LF documents, and documents that do not decode.
#include <filesystem>
#include <thread>

#include "platform/log/LogCapture.h"
#include "src/packages/PackageDescriptionCache.h"
#include "tests/packages/MediaFixture.h"

namespace packagestest {
namespace {

namespace fs = std::filesystem;

size_t CachedPackages() {
    QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
    return g_packageList.size();
}

class DescriptionCache : public MediaTest {};

TEST_F(DescriptionCache, SecondLoadComesFromTheCache) {
    const auto manifest = WriteMedia("media");
    platform::log::LogCapture log(10);
    QDPackageCache first(false);
    first.setDvdLocation(manifest.windowsRoot + "/", true);  // the separator is removed
    ASSERT_TRUE(first.ReadWinPackageDetails());
    EXPECT_EQ(first.getDvdLocation(true), manifest.windowsRoot);
    EXPECT_EQ(log.Count("Got existing XML details by"), 0u);
    QDPackageCache second(false);
    second.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(second.ReadWinPackageDetails());
    EXPECT_EQ(log.Count("Got existing XML details by"), 2u);  // package and binary description
    EXPECT_TRUE(second.m_winPackageDetails == first.m_winPackageDetails);
    EXPECT_TRUE(second.m_binaryInfo == first.m_binaryInfo);
    EXPECT_EQ(CachedPackages(), 1u);
}

TEST_F(DescriptionCache, ChangedFileIsReadAgainAndDeletedFileFails) {
    const auto manifest = WriteMedia("media");
    samplemedia::SampleMediaOptions bigger;
    bigger.extraPackages = 9;
    const auto other = WriteMedia("other", bigger);
    QDPackageCache cache(false);
    cache.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(cache.ReadWinPackageDetails());
    const UpdatePatches::PackageDetails before = cache.m_winPackageDetails;
    // Replace the document on disk by another one (a new file: new inode, size and times).
    fs::copy_file(fs::path(other.windowsRoot) / "WinPackages.xml",
                  fs::path(manifest.windowsRoot) / "WinPackages.xml",
                  fs::copy_options::overwrite_existing);
    QDPackageCache again(false);
    again.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(again.ReadWinPackageDetails());
    EXPECT_FALSE(again.m_winPackageDetails == before);
    std::list<uint32_t> deps;
    bool reboot = false;
    EXPECT_TRUE(again.GetDependentPackages(108, deps, reboot, 3));

    fs::remove(fs::path(manifest.windowsRoot) / "WinPackages.xml");
    platform::log::LogCapture log(10);
    QDPackageCache gone("", false, 0, false);
    gone.setDvdLocation(manifest.windowsRoot, true);
    EXPECT_FALSE(gone.ReadWinPackageDetails());
    EXPECT_TRUE(log.Contains("is not present."));
}

TEST_F(DescriptionCache, CrLfDocumentsDecodeLikeLfDocuments) {
    samplemedia::SampleMediaOptions lf;
    lf.crlf = false;
    const auto crlfMedia = WriteMedia("crlf");
    const auto lfMedia = WriteMedia("lf", lf);
    const std::string text =
        testsupport::ReadFile(fs::path(crlfMedia.windowsRoot) / "WinPackages.xml");
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    QDPackageCache a(false);
    a.setDvdLocation(crlfMedia.windowsRoot, true);
    a.setDvdLocation(crlfMedia.unixRoot, false);
    QDPackageCache b(false);
    b.setDvdLocation(lfMedia.windowsRoot, true);
    b.setDvdLocation(lfMedia.unixRoot, false);
    ASSERT_TRUE(a.ReadWinPackageDetails());
    ASSERT_TRUE(b.ReadWinPackageDetails());
    EXPECT_TRUE(a.m_winPackageDetails == b.m_winPackageDetails);
    ASSERT_TRUE(a.ReadUnixPackageDetails(16));
    ASSERT_TRUE(b.ReadUnixPackageDetails(16));
    EXPECT_TRUE(a.m_unixPackageDetails == b.m_unixPackageDetails);
    EXPECT_TRUE(a.m_binaryInfo == b.m_binaryInfo);
}

TEST_F(DescriptionCache, UnixLoadsAndFallbacks) {
    const auto manifest = WriteMedia("media");
    QDPackageCache cache(false);
    cache.setDvdLocation(manifest.unixRoot, false);
    // Any Unix platform: no platform name, no binary description.
    for (int osId : {0, -5}) {
        ASSERT_TRUE(cache.ReadUnixPackageDetails(osId));
        EXPECT_TRUE(cache.m_procName.empty());
        EXPECT_FALSE(cache.m_binaryInfo.isSet(UpdatePatches::BinaryInfo::kBinarySets));
    }
    ASSERT_TRUE(cache.ReadUnixPackageDetails(16));
    EXPECT_EQ(cache.m_procName, manifest.unixPlatform);
    EXPECT_TRUE(cache.m_binaryInfo.isSet(UpdatePatches::BinaryInfo::kBinarySets));

    // Without a media location the document is taken from the cache path's "Base" folder.
    const fs::path base = m_dir / "home/Base";
    fs::create_directories(base);
    fs::copy_file(fs::path(manifest.unixRoot) / "pkg.xml", base / "pkg.xml");
    QDPackageCache fromBase((m_dir / "home").string(), false, 0, false);
    EXPECT_TRUE(fromBase.ReadUnixPackageDetails(0));
    EXPECT_EQ(fromBase.m_xmlFolder, base.string() + "/");
}

TEST_F(DescriptionCache, UndecodableDocumentIsNotCached) {
    const fs::path media = m_dir / "bad";
    testsupport::WriteFile(media / "WinPackages.xml",
                           "<PackageDetails><unknownThing/></PackageDetails>");
    testsupport::WriteFile(media / "dtd/WinPackages.xml",
                           "<!DOCTYPE x [<!ENTITY e \"boom\">]><PackageDetails/>");
    for (const fs::path& folder : {media, media / "dtd"}) {
        QDPackageCache cache(false);
        cache.setDvdLocation(folder.string(), true);
        EXPECT_FALSE(cache.ReadWinPackageDetails()) << folder;
    }
    EXPECT_EQ(CachedPackages(), 0u);
}

TEST_F(DescriptionCache, LongTemporaryFolderIsKeptWhole) {
    QDPackageCache cache("", false, 0, true);
    EXPECT_EQ(cache.GetTempPath(), "/tmp");
    const std::string longPath = "/" + std::string(20000, 'x');
    cache.SetTempPath(longPath);
    EXPECT_EQ(cache.GetTempPath(), longPath);
    char small[3] = {'a', 'b', 0};
    EXPECT_TRUE(cache.getTempFolder(small, 3));
    EXPECT_STREQ(small, "ab");
}

}  // namespace
}  // namespace packagestest
