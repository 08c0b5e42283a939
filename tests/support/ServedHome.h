// A copy of a prepared home (PreparedHome.h) with upd-host serve running on it, for the tests
// that talk to the host over real TLS. The copy and its server are the case's own: ctest runs
// every case as a process of its own, and the cases change the home's rows.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"

namespace testsupport {

// What upd-peer's --timeout (seconds to wait for each answer) takes in these tests: the tests'
// patience, as an answer may take long on a busy machine and a wait ends when the answer comes.
inline std::string PeerTimeout() {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count());
}

class ServedHome {
  public:
    ServedHome(std::string hostProgram, HomeRecipe recipe, std::filesystem::path home);
    // Kills the server (nothing of its own end is checked: a kill spares the seconds a
    // sanitized program takes to end) and drops the copy's PostgreSQL database.
    ~ServedHome();
    ServedHome(const ServedHome&) = delete;
    ServedHome& operator=(const ServedHome&) = delete;

    // Copies the prepared home; "" on success, else what went wrong.
    std::string Copy();
    // Sets the home's nDebugLevel (10: every line of the logs, details included).
    std::string SetDebugLevel(int level);
    // Starts upd-host serve and returns once it listens; "" on success, else what went wrong.
    // The upd-host commands of `alongside` (each given "--home <home>" at its end) run while
    // the server starts and are done when it returns; none of them may need the server.
    std::string Serve(const std::vector<std::vector<std::string>>& alongside = {});

    std::string home() const { return m_home.string(); }
    // On PostgreSQL, the connection string of the copy's database; empty on SQLite.
    const std::string& connection() const { return m_copy.connection; }
    const std::string& port() const { return m_port; }
    ChildProcess& server() { return *m_server; }
    // What the commands given to Serve printed, in their order.
    const std::vector<CommandResult>& alongside() const { return m_alongside; }
    // Every line of the home's logs.
    std::string Logs() const;

  private:
    std::string m_hostProgram;
    HomeRecipe m_recipe;
    std::filesystem::path m_home;
    CopiedHome m_copy;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
    std::vector<CommandResult> m_alongside;
};

}  // namespace testsupport
