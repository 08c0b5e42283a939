// Kind "media": the install media of a release id of 16 and above, the package folders that the
// package-cache listing and differences read. With M = QDMedia/<rel>:
//   M/Windows/version.txt, M/Unix/version        "UnixTime=<seconds>" (Windows, Unix media)
//   M/Windows/setup.ini, M/Unix/install.sh       loose files of the family folders
//   M/<family>/<package>/timestamp.txt, payload  one folder per sample package, with its time
//   M/Windows/.hidden/note.txt                   with stray files: a folder the readers skip
#include <string>

#include "platform/base/ReleaseLayout.h"
#include "tools/samplecache/SampleKinds.h"

using platform::base::IsSideBySideRelease;

namespace samplecache {

void WriteInstallMedia(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    if (!IsSideBySideRelease(o.newReleaseId)) {
        writer.Fail("kind media needs a release id of 16 or above");
        return;
    }
    const std::string media = "QDMedia/" + ReleaseName(o.newReleaseId);
    const int64_t buildTime = 1600000000 + static_cast<int64_t>(writer.Next() % 1000) * 100;
    struct Family {
        const char* name;
        const char* versionFile;
        const char* looseFile;
        int osId;
    };
    const Family families[] = {{"Windows", "version.txt", "setup.ini", 3},
                               {"Unix", "version", "install.sh", 16}};
    for (const Family& f : families) {
        const std::string folder = media + "/" + f.name;
        writer.WriteFile(folder + "/" + f.versionFile,
                         "Version=" + ReleaseName(o.newReleaseId) +
                             "\nUnixTime=" + std::to_string(buildTime) + "\n",
                         f.osId);
        writer.WriteFile(folder + "/" + f.looseFile, std::string("loose file of ") + f.name + "\n",
                         f.osId);
        int n = 0;
        for (const SamplePackage& p : kSamplePackages) {
            const std::string package = folder + "/" + p.name;
            writer.WriteFile(package + "/timestamp.txt",
                             "UnixTime=" + std::to_string(buildTime + ++n) + "\n", f.osId);
            writer.WriteBinary(package + "/payload.bin", f.osId);
        }
        if (o.strayFiles && f.osId == 3) {
            writer.WriteFile(folder + "/.hidden/note.txt", "hidden\n", f.osId);
        }
    }
}

}  // namespace samplecache
