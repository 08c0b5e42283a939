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
    ScriptedSession(const ReplyScript& script, std::filesystem::path root, int idleSecs)
        : m_script(script), m_root(std::move(root)), m_idleSecs(idleSecs) {}

    bool operator()(CQdNetwork* session, uint64_t jobId) const;

private:
    const ReplyScript& m_script;
    std::filesystem::path m_root;
    int m_idleSecs;
};

}  // namespace peer
