// The host's objects of a running download or copy job that the software retrieval is handed:
// the job itself, which says whether the job manager asked it to stop, and the dependency builder
// of files, which the framework keeps for the derived class and never calls.
#pragma once

namespace nPatchDownload {

class IPatchJobObject {
  public:
    virtual ~IPatchJobObject() = default;
    // True when the job manager asked the job to stop. Asked from the check and fetch work on
    // worker threads too, so an implementation must answer from any thread.
    virtual bool IsInterrupted() = 0;
};

class IFilesDependencyBuilder {
  public:
    virtual ~IFilesDependencyBuilder() = default;
};

}  // namespace nPatchDownload
