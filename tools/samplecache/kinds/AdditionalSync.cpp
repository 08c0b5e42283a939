// Kind "addsync": the additional-sync folder of a cache, the files a site asks every remote cache
// to carry beside the updates, below AdditionalSync (S):
//   S/<package>/readme.txt and S/<package>/tool.bin   one folder per sample package
//   S/site.cfg                                        a loose file
#include <string>

#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

void WriteAdditionalSync(SampleWriter& writer) {
    const std::string folder = "AdditionalSync";
    constexpr int kWindowsOS = 3;
    for (const SamplePackage& p : kSamplePackages) {
        writer.WriteFile(folder + "/" + p.name + "/readme.txt",
                         std::string("additional file of ") + p.name + "\n", kWindowsOS);
        writer.WriteBinary(folder + "/" + p.name + "/tool.bin", kWindowsOS);
    }
    writer.WriteFile(folder + "/site.cfg", "site=sample\n", kWindowsOS);
}

}  // namespace samplecache
