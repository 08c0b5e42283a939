// FXProcess: what the system can learn about a running process from /proc: whether it is alive,
// its name (/proc/<pid>/comm) and its command line (/proc/<pid>/cmdline, the arguments joined by
// blanks). Both texts are read when the object is built; a process that ends later keeps them.
#pragma once

#include <string>

#include "platform/base/time/CTimeStamp.h"

class FXProcess {
  public:
    // pid 0 means this process. The time stamp is kept for the caller (0 after default
    // construction); it takes no part in the look-up.
    FXProcess(long long pid, const CTimeStamp& timeStamp);

    long long getProcessId() const { return m_pid; }
    const CTimeStamp& getTimeStamp() const { return m_timeStamp; }
    // True when a process with this id runs now (a zombie that has ended does not count).
    bool IsAlive() const;
    // Empty when the process did not run when this object was built.
    const std::string& getProcessName() const { return m_name; }
    const std::string& getProcessCmdLineParams() const { return m_cmdLine; }

  private:
    long long m_pid;
    CTimeStamp m_timeStamp;
    std::string m_name;
    std::string m_cmdLine;
};
