// The Unix uninstall's input file: its name from the client's host name, its contents checked
// by an independent XML parser (values with markup characters stay values), a private folder and
// file, and a link planted in its place that is replaced, not written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/msg/XMLEncoder.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "src/jobs/UninstallInputFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What python3's own XML parser reads from the file: the package names of the set-up.
std::string ParsedNames(const std::filesystem::path& file) {
    const auto parsed = testsupport::RunCommand(
        {"python3", "-c",
         "import sys, xml.etree.ElementTree as E\n"
         "print('|'.join(e.get('packageName') for e in E.parse(sys.argv[1]).iter()\n"
         "               if e.get('packageName') is not None))\n",
         file.string()});
    if (parsed.exitCode != 0)
        return "<parse failed> " + parsed.output;
    std::string out = parsed.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(UninstallInputFile, NameFromTheHostName) {
    const std::pair<const char*, const char*> cases[] = {
        {"client5", "client5-input.xml"}, {"host.example.com*client5*8400", "client5-input.xml"},
        {"a/b:c*d", "d-input.xml"},       {"w:x/y?z\"<>|%", "w_x_y_z_____-input.xml"},
        {"../etc", ".._etc-input.xml"},
    };
    for (const auto& [host, name] : cases)
        EXPECT_EQ(upd::jobs::UninstallInputFileName(host), name) << host;
}

TEST(UninstallInputFile, PrivateFileCheckedByAnotherParser) {
    testsupport::TempDir home;
    const std::filesystem::path folder = home.path() / "Deployment/Uninstall";
    QDInstallManager::ClientSetUp setUp;
    QDInstallManager::ClientsComposition composition;
    QDInstallManager::PackageSelection selection;
    QDInstallManager::PackageInformation package;
    package.SetInt(QDInstallManager::PackageInformation::kPackageId, 702);
    package.SetString(QDInstallManager::PackageInformation::kPackageName, "File <System> & \"co\"");
    selection.AppendObject(QDInstallManager::PackageSelection::kPackages, package);
    composition.SetObject(QDInstallManager::ClientsComposition::kPackageSelection, selection);
    setUp.AppendObject(QDInstallManager::ClientSetUp::kClientComposition, composition);
    std::string text;
    ASSERT_EQ(XMLEncoder::serialize(setUp, text, false), 0);

    // A link planted where the file goes, pointing at a file of someone else's.
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = home.path() / "victim";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, folder / "client5-input.xml");
    std::string why;
    ASSERT_TRUE(upd::jobs::WriteUninstallInputFile(folder.string(), "client5-input.xml", text, why))
        << why;
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "client5-input.xml"));
    EXPECT_EQ(ParsedNames(folder / "client5-input.xml"), "File <System> & \"co\"");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "client5-input.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The next uninstall of the same client replaces the file.
    ASSERT_TRUE(
        upd::jobs::WriteUninstallInputFile(folder.string(), "client5-input.xml", "<x/>", why));
    EXPECT_EQ(ReadFile(folder / "client5-input.xml"), "<x/>");
    // A folder that is a link is refused.
    const std::filesystem::path linked = home.path() / "linked";
    std::filesystem::create_symlink(folder, linked);
    EXPECT_FALSE(upd::jobs::WriteUninstallInputFile(linked.string(), "a-input.xml", "<x/>", why));
}

}  // namespace
