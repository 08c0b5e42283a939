// The line rules of update INI files as the update cache reads them. One object reads one file:
// it takes the lines in order, fills the record's fields, keeps the package ids it has seen and
// which package notation is in force, and rewrites the reboot list at the end.
#pragma once

#include <map>
#include <string>

#include "src/shared/records/INIInfoForPatch.h"

class EvDebug;
struct NameKey;

class UpdateIniLines {
  public:
    enum class Reader {
        kGeneral,    // both notations; the VERSION line switches to the current one
        kRelease15,  // current notation only; no transaction, service-pack or VERSION keys
    };

    // `legacyTable`: the 200 slots of the legacy package table (the general reader's older
    // notation); may be null for the release-15 reader. `function` names the reader in log lines.
    UpdateIniLines(INIInfoForPatch& record, Reader reader, const NameKey* legacyTable, EvDebug& log,
                   long jobId, const char* function);

    // One line, without its line end.
    void Take(const std::string& line);
    // After the last line: the reboot list of the current notation becomes package names.
    void Finish();

  private:
    bool HasValue(const std::string& line, std::string& value) const;
    void TakeSpace(const std::string& line);
    void TakeVersion(const std::string& line);
    void TakeCurrentPackage(const std::string& line);
    void TakeOlderPackage(const std::string& line);

    INIInfoForPatch& m_record;
    const Reader m_reader;
    const NameKey* m_legacyTable;
    EvDebug& m_log;
    const long m_jobId;
    const char* m_function;
    bool m_currentNotation;
    std::map<std::string, std::string> m_packageNames;  // package id to package name
};
