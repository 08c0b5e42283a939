/*
 * Runs the host program's server on a copied home directory and collects what it and its companion
 * commands print. Copy comes first, since it makes the home in which the other calls edit
 * settings, find the port and read logs. A level meant to hold from the server's start is set
 * before Serve. Failures travel as returned text, with "" for success.
 */
#include "tests/support/ServedHome.h"

#include <signal.h>

#include <system_error>
#include <utility>

#include "tests/support/TempDir.h"

namespace testsupport {

namespace fs = std::filesystem;

ServedHome::ServedHome(std::string hostProgram, HomeRecipe recipe, fs::path home)
    : m_hostProgram(std::move(hostProgram)), m_recipe(std::move(recipe)), m_home(std::move(home)) {}

ServedHome::~ServedHome() {
    if (m_server)
        m_server->Stop(SIGKILL);
    // The server's process is gone before the database is dropped, because PostgreSQL by default
    // refuses to drop a database that still has sessions.
    m_server.reset();
    DropCopiedDatabase(m_recipe, m_copy);
}

std::string ServedHome::Copy() {
    m_copy = CopyPreparedHome(m_hostProgram, m_recipe, m_home);
    return m_copy.failure;
}

std::string ServedHome::SetDebugLevel(int level) {
    const fs::path settings = m_home / "settings.ini";
    std::string text = ReadFile(settings);
    const size_t at = text.find("nDebugLevel=");
    if (at == std::string::npos)
        return "no nDebugLevel in " + settings.string() + ":\n" + text;
    // Replaces up to the newline, which stays. On a last line without one, the count is huge and
    // replace stops at the end of the text.
    text.replace(at, text.find('\n', at) - at, "nDebugLevel=" + std::to_string(level));
    WriteFile(settings, text);
    return "";
}

std::string ServedHome::Serve(const std::vector<std::vector<std::string>>& alongside) {
    std::vector<std::unique_ptr<ChildProcess>> commands;
    // Taken by value, as the caller's lists are const: {"client", "add"} becomes program, client,
    // add, --home, home.
    for (auto argv : alongside) {
        argv.insert(argv.begin(), m_hostProgram);
        argv.insert(argv.end(), {"--home", home()});
        commands.push_back(std::make_unique<ChildProcess>(argv));
    }
    m_server = std::make_unique<ChildProcess>(
        std::vector<std::string>{m_hostProgram, "serve", "--home", home()});
    m_alongside.clear();
    for (const auto& command : commands)
        m_alongside.push_back({command->Wait(), command->Output()});
    // The server writes its port once it listens.
    const fs::path portFile = m_home / "run" / "serve.port";
    // A server that dies early also ends the wait, so the port file is read again to tell the two
    // outcomes apart.
    if (!WaitFor([&] { return !ReadFile(portFile).empty() || !m_server->Running(); }) ||
        ReadFile(portFile).empty())
        return "the server did not listen:\n" + m_server->Output();
    m_port = ReadFile(portFile);
    m_port.erase(m_port.find_last_not_of('\n') + 1);
    return "";
}

std::string ServedHome::Logs() const {
    std::string all;
    std::error_code ec;
    // A missing log folder sets ec and gives "". Files come in no particular order.
    for (const auto& entry : fs::directory_iterator(m_home / "Log Files", ec))
        all += ReadFile(entry.path());
    return all;
}

}  // namespace testsupport
