// Loading descriptions: where they are found, the process-wide cache and when it reads a file
// again, CR LF documents, and documents that do not decode.
#include <cctype>
#include <filesystem>
#include <thread>

#include "platform/log/LogCapture.h"
#include "src/packages/PackageDescriptionCache.h"
#include "tests/packages/MediaFixture.h"

namespace packagestest {
namespace {

namespace fs = std::filesystem;

// Checks how QDPackageCache objects load package and binary descriptions and share them through
// process-wide maps. A test usually writes a media, points an object at it with setDvdLocation and
// reads; a second, fresh object then shows what comes from the shared maps and what is read from
// disk again. Decoded documents end up in the members of the object that asked, and these are
// compared between objects. CachedPackages counts the entries of the shared package map; the tests
// expect absolute counts, so the map has to be empty when they start.
size_t CachedPackages() {
    // The lock is held until the function returns, so the size is taken while no other holder of
    // the lock can change the map.
    QdCriticalSectionLock lock(&g_CriticalSectionPackageCache);
    return g_packageList.size();
}

class DescriptionCache : public MediaTest {};

TEST_F(DescriptionCache, SecondLoadComesFromTheCache) {
    const auto manifest = WriteMedia("media");
    // Capturing starts before the first load, so the count of 0 below proves that this load did
    // not use the cache.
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
    // Both spellings of the location, with and without the trailing separator, lead to the same
    // entry.
    EXPECT_EQ(CachedPackages(), 1u);
}

TEST_F(DescriptionCache, ChangedFileIsReadAgainAndDeletedFileFails) {
    const auto manifest = WriteMedia("media");
    samplemedia::SampleMediaOptions bigger;
    // Nine extra packages have the ids 100 to 108, so 108 at the end tells this document from the
    // default one.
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
    // A fresh object has nothing loaded of its own, so its content shows whether the shared entry
    // was renewed.
    QDPackageCache again(false);
    again.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(again.ReadWinPackageDetails());
    EXPECT_FALSE(again.m_winPackageDetails == before);
    std::list<uint32_t> deps;
    bool reboot = false;
    EXPECT_TRUE(again.GetDependentPackages(108, deps, reboot, 3));

    // The document was loaded from this path before; a load must still fail once the file is gone,
    // not answer from the earlier copy.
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
    // Without this check the comparisons below would also pass if both media were written with
    // plain LF.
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
        // These reads come before the one for 16 on the same object, so nothing has filled the
        // platform name or the binary sets yet.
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
    // No media location is set on this object. pkg.xml alone is enough in the folder, because a
    // read for 0 needs no binary description.
    QDPackageCache fromBase((m_dir / "home").string(), false, 0, false);
    EXPECT_TRUE(fromBase.ReadUnixPackageDetails(0));
    // The folder is stored with a trailing separator, unlike the media location, which loses its
    // own.
    EXPECT_EQ(fromBase.m_xmlFolder, base.string() + "/");
}

TEST_F(DescriptionCache, UndecodableDocumentIsNotCached) {
    const fs::path media = m_dir / "bad";
    // Both documents are well-formed XML: this one holds an unknown element, the next one declares
    // an entity in a DOCTYPE.
    testsupport::WriteFile(media / "WinPackages.xml",
                           "<PackageDetails><unknownThing/></PackageDetails>");
    testsupport::WriteFile(media / "dtd/WinPackages.xml",
                           "<!DOCTYPE x [<!ENTITY e \"boom\">]><PackageDetails/>");
    for (const fs::path& folder : {media, media / "dtd"}) {
        // A new object for each folder keeps the second result independent of the first failure.
        QDPackageCache cache(false);
        cache.setDvdLocation(folder.string(), true);
        EXPECT_FALSE(cache.ReadWinPackageDetails()) << folder;
    }
    // A successful load adds an entry to this map, so 0 shows that neither failure left one
    // behind.
    EXPECT_EQ(CachedPackages(), 0u);
}

// A cached document is copied into the member of the kind asked for by its key: the lower-case
// path of its file. An unknown key, a key in another letter case, a null key or an unknown kind
// copy nothing and leave the member as it was; a cleared map answers no more.
TEST_F(DescriptionCache, CachedDocumentsAreCopiedOutByKey) {
    const auto manifest = WriteMedia("Media");
    // This load fills the shared maps, and the loader's members serve as the expected content of
    // every hit below.
    QDPackageCache loader(false);
    loader.setDvdLocation(manifest.windowsRoot, true);
    ASSERT_TRUE(loader.ReadWinPackageDetails());
    const std::string packages = manifest.windowsRoot + "/WinPackages.xml";
    const std::string binaries = manifest.windowsRoot + "/BinaryInfo.xml";
    auto lower = [](std::string text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char may hold.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // If the path had no capitals, it would equal its own key, and the case "the path as it is"
    // would be a hit instead of a miss.
    ASSERT_NE(lower(packages), packages) << "the fixture's path has capitals";
    samplemedia::SampleMediaOptions bigger;
    bigger.extraPackages = 9;
    const auto otherMedia = WriteMedia("other", bigger);
    QDPackageCache other(false);
    other.setDvdLocation(otherMedia.windowsRoot, true);
    ASSERT_TRUE(other.ReadWinPackageDetails());
    // The two media must differ in both documents; otherwise a copied member and an untouched one
    // would look the same in the loop below.
    ASSERT_FALSE(other.m_winPackageDetails == loader.m_winPackageDetails);
    ASSERT_FALSE(other.m_binaryInfo == loader.m_binaryInfo);

    struct Case {
        const char* what;
        std::string key;
        // A plain int, so that the table can also hold 7, the unknown kind; the call casts it to
        // the enumeration.
        int kind;
        bool found;
        UpdatePatches::PackageDetails QDPackageCache::*packageMember;  // or null: binaries
    } cases[] = {
        {"Windows packages", lower(packages), UA_XML_WINPACKAGES, true,
         &QDPackageCache::m_winPackageDetails},
        {"the same document as Unix packages", lower(packages), UA_XML_UNIXPACKAGES, true,
         &QDPackageCache::m_unixPackageDetails},
        {"binaries", lower(binaries), UA_XML_BINARYINFO, true, nullptr},
        {"packages asked as binaries", lower(packages), UA_XML_BINARYINFO, false, nullptr},
        {"the path as it is", packages, UA_XML_WINPACKAGES, false,
         &QDPackageCache::m_winPackageDetails},
        {"never loaded", lower(manifest.unixRoot + "/pkg.xml"), UA_XML_UNIXPACKAGES, false,
         &QDPackageCache::m_unixPackageDetails},
        {"unknown kind", lower(packages), 7, false, &QDPackageCache::m_winPackageDetails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Members that hold another media's documents already: a miss must leave them so.
        QDPackageCache cache(false);
        cache.m_winPackageDetails = other.m_winPackageDetails;
        // The Unix member gets the Windows packages too, so one expected value serves for both
        // package members after a miss.
        cache.m_unixPackageDetails = other.m_winPackageDetails;
        cache.m_binaryInfo = other.m_binaryInfo;
        EXPECT_EQ(
            cache.getUnserializedXMLDetails(c.key.c_str(), static_cast<UA_XML_FILETYPES>(c.kind)),
            c.found);
        for (auto member :
             {&QDPackageCache::m_winPackageDetails, &QDPackageCache::m_unixPackageDetails}) {
            // Only the member asked for may change. When the document is asked for as Unix
            // packages, m_unixPackageDetails must equal the loader's packages while
            // m_winPackageDetails still holds the other media's.
            const bool copied = c.found && member == c.packageMember;
            EXPECT_TRUE(cache.*member ==
                        (copied ? loader.m_winPackageDetails : other.m_winPackageDetails));
        }
        // A null packageMember alone is not enough: "packages asked as binaries" has one too, but
        // it is a miss, so the other media's binaries must remain.
        const bool binariesCopied = c.found && c.packageMember == nullptr;
        EXPECT_TRUE(cache.m_binaryInfo ==
                    (binariesCopied ? loader.m_binaryInfo : other.m_binaryInfo));
    }
    QDPackageCache none(false);
    EXPECT_FALSE(none.getUnserializedXMLDetails(nullptr, UA_XML_WINPACKAGES));

    // A copy is the object's own: changing it changes nothing cached.
    QDPackageCache changed(false);
    ASSERT_TRUE(changed.getUnserializedXMLDetails(lower(packages).c_str(), UA_XML_WINPACKAGES));
    // Overwrites the copy with different packages; if the member shared its data with the map, the
    // next lookup would return these.
    changed.m_winPackageDetails = other.m_winPackageDetails;
    QDPackageCache again(false);
    ASSERT_TRUE(again.getUnserializedXMLDetails(lower(packages).c_str(), UA_XML_WINPACKAGES));
    EXPECT_TRUE(again.m_winPackageDetails == loader.m_winPackageDetails);

    // Clearing the packages leaves the binaries.
    EXPECT_TRUE(QDPackageCache::clearCachedXML(true, false));
    // The same two keys were found before the clearing, so a miss now can only come from it.
    QDPackageCache cleared(false);
    EXPECT_FALSE(cleared.getUnserializedXMLDetails(lower(packages).c_str(), UA_XML_WINPACKAGES));
    EXPECT_TRUE(cleared.getUnserializedXMLDetails(lower(binaries).c_str(), UA_XML_BINARYINFO));
}

TEST_F(DescriptionCache, LongTemporaryFolderIsKeptWhole) {
    QDPackageCache cache("", false, 0, true);
    EXPECT_EQ(cache.GetTempPath(), "/tmp");
    // The path has 20001 characters and need not exist: it is only stored and handed back.
    const std::string longPath = "/" + std::string(20000, 'x');
    cache.SetTempPath(longPath);
    EXPECT_EQ(cache.GetTempPath(), longPath);
    char small[3] = {'a', 'b', 0};
    // The path cannot fit into 3 bytes. The call returns true all the same and leaves the buffer
    // as it was, so true does not mean that the path was copied.
    EXPECT_TRUE(cache.getTempFolder(small, 3));
    EXPECT_STREQ(small, "ab");
}

}  // namespace
}  // namespace packagestest
