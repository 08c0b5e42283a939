// The kinds of content the generator writes, one writer function per kind (one file each; see
// SampleCache.h for how to add one).
#pragma once

#include <string>

#include "tools/samplecache/SampleWriter.h"

namespace samplecache {

// Releases with ids up to 14: the QDUpdates tree with the Unix group folder.
void WriteLayout14(SampleWriter& writer);
// Release id 15: the QDUpdates tree with one folder per OS.
void WriteLayout15(SampleWriter& writer);
// Release ids 16 and above: side-by-side service packs under QDMedia.
void WriteLayout16(SampleWriter& writer);
// Release ids 16 and above: one service pack per family folder at fixed paths under QDMedia.
void WriteLayout16Fixed(SampleWriter& writer);
// Release ids 16 and above: install-media package folders under QDMedia/<rel>/<family>.
void WriteInstallMedia(SampleWriter& writer);
// Appliance patch files under QDAppliance/{Unix/<OS>,Windows,MSSQL}.
void WriteAppliance(SampleWriter& writer);
// The same appliance folder written at `folder` (relative to the root).
void WriteApplianceFolder(SampleWriter& writer, const std::string& folder);
// The additional-sync folder "AdditionalSync".
void WriteAdditionalSync(SampleWriter& writer);
// The list files of a download source under "DownloadLists".
void WriteDownloadLists(SampleWriter& writer);
// A download source under "DownloadSite" (and the cache a complete download leaves).
void WriteDownloadSite(SampleWriter& writer);

struct SampleKind {
    const char* name;     // as given to --kind
    const char* summary;  // one line for --help
    void (*write)(SampleWriter&);
};

inline constexpr SampleKind kSampleKinds[] = {
    {"14", "QDUpdates/<rel>/<OS folder>/ServicePacks/SP<v>/Updates and .../Updates, Unix grouped",
     WriteLayout14},
    {"15", "QDUpdates/10.0.0/<OS>/ServicePacks/SP<v> (Updates.txt, UpdateINI) and .../Updates",
     WriteLayout15},
    {"16", "QDMedia/<rel>/SP<v>_<txn>_R<rev>: version files, payloads, loose updates, CU packs",
     WriteLayout16},
    {"16fixed",
     "QDMedia[-Staging]/<rel>/<family>: one service pack's version file, payloads, loose updates",
     WriteLayout16Fixed},
    {"media", "QDMedia/<rel>/{Windows,Unix}: version files, package folders with timestamp.txt",
     WriteInstallMedia},
    {"appliance", "QDAppliance/Unix/<OS>/*.rpm, QDAppliance/Windows/*.msi, QDAppliance/MSSQL/*.msp",
     WriteAppliance},
    {"addsync", "AdditionalSync/<package>/{readme.txt,tool.bin}, AdditionalSync/site.cfg",
     WriteAdditionalSync},
    {"downloadlists",
     "DownloadLists/{MaintenanceReleases.xml,CU<n>/CumulativeUpdatePack.xml,HotfixList.xml}",
     WriteDownloadLists},
    {"downloadsite",
     "DownloadSite/{QDMedia,DownloadLists,<OS>/V<rel>B<build>/Updates}: a download source",
     WriteDownloadSite},
};

}  // namespace samplecache
