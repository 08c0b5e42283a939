// A password (or another secret text) that a request to a remote machine must carry in clear
// text: its own copy, decrypted from the stored form when it is in that form, wiped when it goes.
#pragma once

#include <strings.h>

#include <cstring>
#include <string>

#include "src/db/StoredPassword.h"

namespace upd::agents {

class RequestSecret {
  public:
    // `text` may be in the clear or in its stored form; a stored form that does not decrypt
    // leaves the secret empty (RevealPassword logs it).
    explicit RequestSecret(const std::string& text) : m_text(text) {
        if (m_text.empty() || !upd::db::IsStoredPassword(m_text.c_str()))
            return;
        std::string field(m_text.size() + 1, '\0');
        std::memcpy(field.data(), m_text.data(), m_text.size());
        upd::db::RevealPassword("PatchUpdateAgentInfo", field.data(), field.size());
        Wipe(m_text);
        m_text.assign(field.c_str());
        Wipe(field);
    }
    ~RequestSecret() { Wipe(m_text); }
    RequestSecret(const RequestSecret&) = delete;
    RequestSecret& operator=(const RequestSecret&) = delete;

    // Null for an empty text: the request then carries no value.
    char* get() { return m_text.empty() ? nullptr : m_text.data(); }

  private:
    static void Wipe(std::string& text) {
        if (!text.empty())
            ::explicit_bzero(text.data(), text.size());
    }
    std::string m_text;
};

}  // namespace upd::agents
