// host init writes the settings through which the library finds the home's folders; --force
// brings the folder values up to date and keeps the instance's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

// Reads section/value pairs of each file with Python's configparser, one value per line and an
// empty line after each file.
std::string ReadWithPython(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {
        "python3", "-c",
        "import configparser,re,sys\n"
        "for f in sys.argv[1:]:\n"
        "  c=configparser.ConfigParser(interpolation=None)\n"
        "  c.SECTCRE=re.compile(r'\\[(?P<header>.*)\\]')\n"
        "  c.optionxform=str\n"
        "  c.read(f)\n"
        "  for s,n in [('Base','dVELTRANEHOME'),('Base','dHOME'),('Base','dVELTRANETEMPDIR'),"
        "('SoftwareCache','dHOME'),('Base','sInstanceName'),('Base','nTrelloxId')]:\n"
        "    print(s+'/'+n+'='+c[s][n])\n"
        "  print()\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto r = RunCommand(argv);
    return r.exitCode == 0 ? r.output : "python failed: " + r.output;
}

// The values init writes for a home at `home`, with the instance name `instance`.
std::string Expected(const std::string& home, const std::string& instance) {
    return "Base/dVELTRANEHOME=" + home + "\nBase/dHOME=" + home +
           "\nBase/dVELTRANETEMPDIR=" + home + "/Temp\nSoftwareCache/dHOME=" + home +
           "/SoftwareCache\nBase/sInstanceName=" + instance + "\nBase/nTrelloxId=2\n\n";
}

// A fresh init, and an init --force of a home that moved and whose instance was renamed by hand
// (a copy of the home the host command tests copy, tests/support/PreparedHome.h): the two run
// side by side.
TEST(HostInitSettings, WritesTheFoldersAndKeepsInstanceValuesOnForce) {
    TempDir dir;
    const std::string fresh = (dir / "fresh").string();
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), dir / "home").failure, "");

    // The home moved (its folder values are stale) and the instance was renamed by hand.
    std::string text = ReadFile(dir / "home" / "settings.ini");
    for (const std::string& from :
         std::vector<std::string>{"dHOME=" + home + "\n", "sInstanceName=Instance001\n"}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(),
                     from[0] == 'd' ? "dHOME=/old/place\n" : "sInstanceName=Mine\n");
    }
    text += "[UpdateFlags]\nnThreadPoolSize=7\n";
    WriteFile(dir / "home" / "settings.ini", text);

    const auto inits = RunCommands({{UPD_HOST_BIN, "init", "--home", fresh},
                                    {UPD_HOST_BIN, "init", "--home", home, "--force"}});
    ASSERT_EQ(inits[0].exitCode, 0) << inits[0].output;
    ASSERT_EQ(inits[1].exitCode, 0) << inits[1].output;
    EXPECT_EQ(ReadWithPython({fresh + "/settings.ini", home + "/settings.ini"}),
              Expected(fresh, "Instance001") + Expected(home, "Mine"));
    EXPECT_NE(ReadFile(dir / "home" / "settings.ini").find("nThreadPoolSize=7"), std::string::npos);
}

// init records the update operating system of each binary set (one per operating system the
// releases support, numbered as it is), so that the central cache's own sides are found without
// rows added by hand; init --force keeps a row an operator changed.
TEST(HostInitSettings, FillsTheBinarySetsUpdateOperatingSystems) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), dir / "home").failure, "");
    const auto sql = [&](const std::string& query) {
        return RunCommand({"sqlite3", home + "/updatepatches.db", query}).output;
    };
    EXPECT_EQ(sql("SELECT BinarySetID || '|' || UpdateOSID || '|' || NewUpdateOSID FROM "
                  "PatchUpdateOS WHERE BinarySetID IN (1, 2, 3, 16, 34) ORDER BY BinarySetID"),
              "1|1|1\n3|3|3\n16|16|16\n34|34|34\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PatchUpdateOS"), "15\n");
    sql("UPDATE PatchUpdateOS SET NewUpdateOSID = 9 WHERE BinarySetID = 16");
    const auto again = RunCommand({UPD_HOST_BIN, "init", "--home", home, "--force"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(sql("SELECT NewUpdateOSID FROM PatchUpdateOS WHERE BinarySetID = 16"), "9\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PatchUpdateOS"), "15\n");
}

}  // namespace

namespace {

// A folder of other files is not made a home by mistake: init refuses it and writes nothing,
// unless --force; a folder holding only what a home holds (an init cut short) is taken. The
// three run side by side.
TEST(HostInitSettings, AFolderOfOtherFilesIsRefusedUnlessForced) {
    TempDir dir;
    const std::string other = (dir / "other").string();
    const std::string forced = (dir / "forced").string();
    const std::string cut = (dir / "cut").string();
    for (const std::string& folder : {other, forced}) WriteFile(folder + "/notes.txt", "mine\n");
    std::filesystem::create_directories(cut + "/Log Files");
    const auto runs = RunCommands({{UPD_HOST_BIN, "init", "--home", other},
                                   {UPD_HOST_BIN, "init", "--home", forced, "--force"},
                                   {UPD_HOST_BIN, "init", "--home", cut}});
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    EXPECT_EQ(runs[0].output, "init: " + other +
                                  " is not empty and is not an instance home (it holds "
                                  "notes.txt); nothing changed (choose an empty or new folder, "
                                  "or use --force to make the home there)\n");
    EXPECT_EQ(RunShell("ls -A '" + other + "'").output, "notes.txt\n");
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].output;
    EXPECT_EQ(ReadFile(forced + "/notes.txt"), "mine\n");
    EXPECT_TRUE(std::filesystem::exists(forced + "/.home-ready"));
    EXPECT_EQ(runs[2].exitCode, 0) << runs[2].output;
    EXPECT_TRUE(std::filesystem::exists(cut + "/.home-ready"));
}

}  // namespace
