// host init writes the settings through which the library finds the home's folders; --force
// brings the folder values up to date and keeps the instance's own values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

// Reads section/value pairs with Python's configparser, one value per line.
std::string ReadWithPython(const std::string& file) {
    const auto r = RunCommand(
        {"python3", "-c",
         "import configparser,re,sys\n"
         "c=configparser.ConfigParser(interpolation=None)\n"
         "c.SECTCRE=re.compile(r'\\[(?P<header>.*)\\]')\n"
         "c.optionxform=str\n"
         "c.read(sys.argv[1])\n"
         "for s,n in [('Base','dVELTRANEHOME'),('Base','dHOME'),('Base','dVELTRANETEMPDIR'),"
         "('SoftwareCache','dHOME'),('Base','sInstanceName'),('Base','nTrelloxId')]:\n"
         "  print(s+'/'+n+'='+c[s][n])\n",
         file});
    return r.exitCode == 0 ? r.output : "python failed: " + r.output;
}

TEST(HostInitSettings, WritesTheFoldersAndKeepsInstanceValuesOnForce) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    auto first = RunCommand({UPD_HOST_BIN, "init", "--home", home});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string expected = "Base/dVELTRANEHOME=" + home + "\nBase/dHOME=" + home +
                                 "\nBase/dVELTRANETEMPDIR=" + home +
                                 "/Temp\nSoftwareCache/dHOME=" + home +
                                 "/SoftwareCache\nBase/sInstanceName=Instance001\n"
                                 "Base/nTrelloxId=2\n";
    EXPECT_EQ(ReadWithPython(home + "/settings.ini"), expected);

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

    auto forced = RunCommand({UPD_HOST_BIN, "init", "--home", home, "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.output;
    std::string refreshed = expected;
    refreshed.replace(refreshed.find("Instance001"), 11, "Mine");
    EXPECT_EQ(ReadWithPython(home + "/settings.ini"), refreshed);
    EXPECT_NE(ReadFile(dir / "home" / "settings.ini").find("nThreadPoolSize=7"), std::string::npos);
}

}  // namespace
