// Serves one attached session from a reply script: answers messages by the script's rules,
// stores pushed files below the root, and ends when the other side ends the conversation, aborts,
// closes, or stays silent for the idle time.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/peer/ReplyScript.h"

class CQdNetwork;

namespace peer {

class ScriptedSession {
  public:
    // The script and the root must outlive the handler.
    // With a record folder, every message received is kept there as
    // <session>-<number>-<kind>-<type>.bin (its payload as it arrived).
    ScriptedSession(const ReplyScript& script, std::filesystem::path root, int idleSecs,
                    std::filesystem::path recordFolder = {})
        : m_script(script),
          m_root(std::move(root)),
          m_idleSecs(idleSecs),
          m_recordFolder(std::move(recordFolder)) {}

    bool operator()(CQdNetwork* session, uint64_t jobId) const;

  private:
    bool AnswerExec(CQdNetwork* session, const std::string& payload, const std::string& tag) const;

    const ReplyScript& m_script;
    std::filesystem::path m_root;
    int m_idleSecs;
    std::filesystem::path m_recordFolder;
};

}  // namespace peer
