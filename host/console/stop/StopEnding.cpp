/*
 * Collects what a stopped run has to tell and puts it together at the end. The setters only store
 * text and return the object for chaining, so the order of the printed lines is fixed by Text()
 * and not by the calls. PrintAndExit() writes that text and ends the process.
 */
#include "host/console/stop/StopEnding.h"

#include <signal.h>
#include <string.h>

#include <cstdlib>

namespace host {

std::string StoppedBy(int signal) {
    if (signal == SIGINT)
        return "interrupted (Ctrl-C)";
    // Gives the name without its "SIG" prefix, or null for a number it does not know.
    const char* name = ::sigabbrev_np(signal);
    return name != nullptr ? "stopped (SIG" + std::string(name) + ")"
                           : "stopped (signal " + std::to_string(signal) + ")";
}

int StoppedExitStatus(int signal) {
    return 128 + signal;
}

StopEnding::StopEnding(std::string lead, int signal) : m_lead(std::move(lead)), m_signal(signal) {}

StopEnding& StopEnding::Done(const std::string& subject, const std::string& done) {
    m_first = (subject.empty() ? "" : subject + " ") + StoppedBy(m_signal) + done;
    return *this;
}

StopEnding& StopEnding::Also(std::string line) {
    m_also.push_back(std::move(line));
    return *this;
}

StopEnding& StopEnding::Kept(std::string what) {
    m_kept.push_back(std::move(what));
    return *this;
}

StopEnding& StopEnding::Next(std::string line) {
    m_next = std::move(line);
    return *this;
}

std::string StopEnding::Text() const {
    const std::string lead = m_lead + ": ";
    std::string text;
    const auto add = [&](const std::string& kind, const std::string& line) {
        text.append(lead).append(kind).append(line).append("\n");
    };
    // The first line is printed even when Done() was not called; it then holds just how the run
    // was stopped.
    add("", m_first.empty() ? StoppedBy(m_signal) : m_first);
    for (const std::string& line : m_also) add("", line);
    for (const std::string& what : m_kept) add("kept: ", what);
    if (!m_next.empty())
        add("", m_next);
    return text;
}

void StopEnding::PrintAndExit(std::ostream& out) const {
    // The flush must come first: _Exit runs no destructors or exit handlers that would write out
    // buffered text.
    out << Text() << std::flush;
    std::_Exit(ExitStatus());
}

}  // namespace host
