// The reader's factory over the hierarchy message: the default hierarchy text, a site's
// "FolderStruct.xml", and hierarchies that cannot make a reader.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using QDInstallCommonUtils::IFolderStruct;
using QDInstallCommonUtils::XmlFileTool;
using UpdatePatches::CacheHierarchy;

namespace {

struct ReaderFree {
    void operator()(IFolderStruct* reader) const { DestroyFolderStructReader(reader); }
};
using ReaderPtr = std::unique_ptr<IFolderStruct, ReaderFree>;

FullVersion Sp0() {
    return FullVersion(_SPVersion(0));
}

ReaderPtr Make(CacheHierarchy* hierarchy, std::map<std::string, std::string> vars,
               const FullVersion& version, int expected = 0, const std::string& sep = "/") {
    IFolderStruct* reader = reinterpret_cast<IFolderStruct*>(0x1);  // must be overwritten
    EvDebug log;
    EXPECT_EQ(CreateFolderStructReader(reader, &log, hierarchy, vars, version, sep), expected);
    if (expected != 0) {
        EXPECT_EQ(reader, nullptr);
    }
    return ReaderPtr(expected == 0 ? reader : nullptr);
}

TEST(FolderStructFactory, DefaultHierarchyTextDecodesAndMakesTheDefaultReader) {
    const std::string text = IFolderStruct::GetDefaultLocalCacheStruct(true);
    EXPECT_EQ(text, IFolderStruct::GetDefaultLocalCacheStruct(false));
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "default.xml", text);
    auto lint = testsupport::RunCommand({"xmllint", "--noout", (dir / "default.xml").string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;

    auto hierarchy = std::make_unique<CacheHierarchy>();
    ASSERT_EQ(XMLDecoder::unSerialize(text, *hierarchy), 0) << text;
    _SPVersion sp(24, 0, 1234, 2);
    auto reader = Make(hierarchy.get(),
                       {{"MEDIAROOT", "/cache"},
                        {"VERSION", "11"},
                        {"BUILD", "80"},
                        {"SPMAJOR", sp.ToStr(false)},
                        {"TRANSACTIONID", "1234"},
                        {"REVISIONID", "2"}},
                       FullVersion(sp));
    ASSERT_NE(reader, nullptr);
    hierarchy.reset();  // the reader keeps its own copy
    const std::string root = "/cache/QDMedia/11.0.0/SP24_1234_R2";
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), 0), root + "/Windows");
    EXPECT_EQ(reader->GetFolderPath(3, "linux-x8664", Sp0(), 0),
              root + "/Unix/linux-x8664/LooseUpdates/Updates");
    EXPECT_EQ(reader->GetFilePath(1, "Windows", Sp0(), 0), root + "/Windows/version.txt");
    EXPECT_EQ(reader->GetFilePath(9, "WinX64", Sp0(), 0),
              root + "/Windows/BinaryPayload/LooseUpdates/CU0/CUConfiguration.xml");
    EXPECT_EQ(reader->GetVariables().size(), 6u);
}

TEST(FolderStructFactory, SiteHierarchyFileIsReadAndUsed) {
    testsupport::TempDir dir;
    const auto file = dir / "FolderStruct.xml";
    testsupport::WriteFile(file, R"xml(<?xml version="1.0"?>
<CacheHierarchy name="site">
  <folders>
    <CacheHierarchyEntry kind="2" osFamily="Windows" pathTemplate="&lt;MEDIAROOT&gt;/win/SP&lt;SPMAJOR&gt;"/>
    <CacheHierarchyEntry kind="2" osName="linux-x8664" pathTemplate="$(MEDIAROOT)/l64"/>
    <CacheHierarchyEntry kind="5" pathTemplate="$(MEDIAROOT)/all/$(OSNAME)"/>
  </folders>
  <files>
    <CacheHierarchyEntry kind="1" pathTemplate="$(MEDIAROOT)/version"/>
  </files>
</CacheHierarchy>
)xml");
    EvDebug log;
    CacheHierarchy* hierarchy = nullptr;
    ASSERT_TRUE(XmlFileTool::GetXMLFromFile(log, file.string(), &hierarchy));
    std::unique_ptr<CacheHierarchy> owned(hierarchy);
    auto reader = Make(hierarchy, {{"MEDIAROOT", "/site"}}, FullVersion(_SPVersion(7)));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetFolderPath(2, "WinX64", Sp0(), 0), "/site/win/SP7");
    EXPECT_EQ(reader->GetFolderPath(2, "linux-x8664", Sp0(), 0), "/site/l64");
    EXPECT_EQ(reader->GetFolderPath(2, "aix-ppc", Sp0(), 0), "");
    EXPECT_EQ(reader->GetFolderPath(5, "aix-ppc", Sp0(), 0), "/site/all/aix-ppc");
    EXPECT_EQ(reader->GetFilePath(1, "", Sp0(), 0), "/site/version");
    EXPECT_EQ(reader->GetFolderPath(11, "", Sp0(), 0), "");

    // The untyped form makes a plain message of the document's class.
    CNMessageBase* plain = nullptr;
    ASSERT_TRUE(XmlFileTool::GetXMLFromFile(log, file.string(), &plain));
    std::unique_ptr<CNMessageBase> ownedPlain(plain);
    EXPECT_EQ(*plain, *hierarchy);
}

TEST(FolderStructFactory, UnreadableFilesAndUnusableHierarchiesFail) {
    testsupport::TempDir dir;
    EvDebug log;
    platform::log::LogCapture capture;
    const std::vector<std::pair<const char*, std::string>> files = {
        {"not xml", "<CacheHierarchy"},
        {"doctype", "<!DOCTYPE x [<!ENTITY e 'y'>]><CacheHierarchy name='&e;'/>"},
        {"other class", "<CacheHierarchyEntry kind='1' pathTemplate='x'/>"},
        {"unknown field", "<CacheHierarchy owner='x'/>"},
        {"too large", "<CacheHierarchy name='" + std::string(1100 * 1024, 'x') + "'/>"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(dir / "f.xml", text);
        CacheHierarchy* hierarchy = nullptr;
        EXPECT_FALSE(XmlFileTool::GetXMLFromFile(log, (dir / "f.xml").string(), &hierarchy));
        EXPECT_EQ(hierarchy, nullptr);
    }
    CacheHierarchy kept;
    kept.SetString(CacheHierarchy::kName, "kept");
    CacheHierarchy* target = &kept;
    testsupport::WriteFile(dir / "f.xml", "<CacheHierarchy name='x' bogus='1'/>");
    EXPECT_FALSE(XmlFileTool::GetXMLFromFile(log, (dir / "f.xml").string(), &target));
    EXPECT_EQ(kept.GetStringOr(CacheHierarchy::kName), "kept");
    EXPECT_FALSE(XmlFileTool::GetXMLFromFile(log, (dir / "missing.xml").string(), &target));
    EXPECT_TRUE(capture.Contains("Cannot read file"));

    // Hierarchies that make no reader.
    Make(nullptr, {}, FullVersion(), EINVAL);
    CacheHierarchy empty;
    Make(&empty, {}, FullVersion(), EINVAL);
    CacheHierarchy bad;
    UpdatePatches::CacheHierarchyEntry entry;
    entry.SetInt(UpdatePatches::CacheHierarchyEntry::kKind, 2);
    entry.SetString(UpdatePatches::CacheHierarchyEntry::kPathTemplate, "$(MEDIAROOT/x");
    bad.AppendObject(CacheHierarchy::kFolders, entry);
    Make(&bad, {}, FullVersion(), EINVAL);
    CacheHierarchy noTemplate;
    UpdatePatches::CacheHierarchyEntry kindOnly;
    kindOnly.SetInt(UpdatePatches::CacheHierarchyEntry::kKind, 2);
    noTemplate.AppendObject(CacheHierarchy::kFiles, kindOnly);
    Make(&noTemplate, {}, FullVersion(), EINVAL);
    auto good = std::make_unique<CacheHierarchy>();
    ASSERT_EQ(XMLDecoder::unSerialize(IFolderStruct::GetDefaultLocalCacheStruct(true), *good), 0);
    Make(good.get(), {}, FullVersion(), EINVAL, "");
    EXPECT_TRUE(capture.Contains("Cannot make a folder-structure reader"));
    DestroyFolderStructReader(nullptr);
}

}  // namespace
