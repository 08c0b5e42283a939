// A media access object over a local folder that stands for the download source: the "server"
// is the folder. Remote paths are read below it; tests (and demos) tell it to fail a named file,
// to report a full disk, or to be slow.
//
// Remote path to source file: a leading scheme ("ftp://", "http://", "https://") is dropped, then
// the configuration's server name or the source folder when the path starts with one of them, then
// leading slashes. What is left must be a relative path without "..": it names a file below the
// source folder. Anything else fails with PATCH_STATUS_FAILED and is logged.
//
// Local files are written under a temporary name and renamed into place, so a failed fetch leaves
// no partial file. A write that fails with ENOSPC or EDQUOT gives PATCH_STATUS_DISK_FULL.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/suite/media/IMediaAccess.h"

namespace nPatchDownload {

// Failures to inject. Shared by an object and all its clones, so a test can set them at any time.
class CMediaFaults {
  public:
    CMediaFaults();  // no faults; copies share the faults of the original
    // Every fetch of a remote path whose last component (or whole text) is `name` fails.
    void FailFile(const std::string& name, uint32_t status = PATCH_STATUS_FILE_ERROR);
    // Connect and initialise fail with the status (0: they succeed again).
    void FailConnect(uint32_t status);
    // Every fetch reports a full disk and writes nothing.
    void SetDiskFull(bool full);
    // Every fetch first waits this long (on the platform clock, so the test time scale applies).
    void SetDelay(std::chrono::milliseconds delay);
    void Clear();

    // The status to report for a remote path (0: none), and the delay.
    uint32_t StatusFor(const std::string& remote) const;
    uint32_t ConnectStatus() const;
    std::chrono::milliseconds Delay() const;

    // How many files were fetched successfully, by all objects sharing these faults.
    void CountFetched();
    long Fetched() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

class CLocalMediaAccess : public IMediaAccess {
  public:
    // `sourceFolder` holds the download source's files; the configurations are what
    // GetMediaConfiguration and GetHotfixConfiguration return.
    CLocalMediaAccess(std::string sourceFolder, CMediaConfiguration download,
                      CMediaConfiguration hotfix, CMediaFaults faults = {});

    uint32_t Connect() override;
    uint32_t GetFile(const std::string& remote, const std::string& local, int flag) override;
    uint32_t DownloadFile(const std::string& remote, const std::string& local) override;
    CMediaConfiguration GetMediaConfiguration() override { return m_download; }
    CMediaConfiguration GetHotfixConfiguration() override { return m_hotfix; }
    IMediaAccess* Clone() override;
    uint32_t initialise() override { return Connect(); }
    std::string GetSourceText(int kind) override;
    // The size of the source file (faults and delay apply as to a fetch).
    uint32_t GetFileSize(const std::string& remote, uint64_t& size) override;
    // A source file larger than `maxBytes` is refused before anything is copied.
    uint32_t GetBoundedFile(const std::string& remote, const std::string& local,
                            uint64_t maxBytes) override;

    CMediaFaults& Faults() { return m_faults; }
    const std::string& GetSourceFolder() const { return m_sourceFolder; }

  private:
    uint32_t Fetch(const char* function, const std::string& remote, const std::string& local,
                   uint64_t maxBytes = UINT64_MAX);
    // Applies the delay and the faults, then resolves `remote` to its source file.
    uint32_t Resolve(const char* function, const std::string& remote, std::string& file);
    bool SourceFile(const std::string& remote, std::string& file, std::string& why) const;

    std::string m_sourceFolder;
    CMediaConfiguration m_download;
    CMediaConfiguration m_hotfix;
    CMediaFaults m_faults;
};

// A media access object over a local source folder; never null (allocation failure aside).
IMediaAccess* CreateLocalMediaAccess(const std::string& sourceFolder,
                                     const CMediaConfiguration& download,
                                     const CMediaConfiguration& hotfix);

}  // namespace nPatchDownload
