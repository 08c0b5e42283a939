/*
 * Steps through the entries of one folder and writes a log line, under the function name its user
 * supplied, when a step fails. Open loads the first entry, StatEntry examines the current one and
 * Advance replaces it, so users loop until AtEnd and call Advance last in each round. The current
 * entry and the end flag are the state these calls share, and both mean something only after Open
 * has succeeded.
 */
#include "src/shared/files/FolderListing.h"

#include "platform/fs/CZuFile.h"
#include "platform/log/EvDebug.h"

// The log and the function name are kept by reference and pointer, so both must outlive the
// listing; the folder text is owned.
CFolderListing::CFolderListing(EvDebug& log, const char* function, std::string folder)
    : m_log(log), m_function(function), m_folder(std::move(folder)) {}

bool CFolderListing::Open() {
    if (CZuError e = m_dir.Open(m_folder.c_str(), "*", true); e.IsError()) {
        m_log.Debug(m_function, "Unable to open directory [%s] with error: [%s]", m_folder.c_str(),
                    e.GetErrorText().c_str());
        return false;
    }
    // Reading ahead lets AtEnd answer before the first round, so an empty folder runs no round at
    // all.
    if (CZuError e = m_dir.GetEntry(m_entry, m_end); e.IsError()) {
        m_log.Debug(m_function, "Unable to get entry on directory [%s] with error: [%s]",
                    m_folder.c_str(), e.GetErrorText().c_str());
        return false;
    }
    return true;
}

bool CFolderListing::StatEntry(struct stat& info, bool followLink) {
    const std::string path = EntryPath();
    const CZuError e =
        followLink ? CZuFile::Stat(path.c_str(), &info) : CZuFile::Lstat(path.c_str(), &info);
    if (e.IsError()) {
        m_log.Debug(m_function, "Failed to stat on file [%s] with error [%s]", m_folder.c_str(),
                    e.GetErrorText().c_str());
        return false;
    }
    return true;
}

bool CFolderListing::Advance() {
    if (CZuError e = m_dir.GetEntry(m_entry, m_end); e.IsError()) {
        m_log.Debug(m_function, "Failed to get entry in the dir [%s] with error [%s]",
                    m_folder.c_str(), e.GetErrorText().c_str());
        return false;
    }
    return true;
}
