// The line that shows a followed job while it runs, redrawn in place on a terminal:
//     job 42 win-16: uninstall started, 1:05 elapsed
// (one client), or "job 42: win-16 install queued; win-15 updates installed, 0:12 elapsed" for
// several. It is drawn only when the output is a terminal: in a pipe, a file or a test it writes
// nothing, and the state lines the job prints say all. A line of the command's own is printed
// only after Clear(), so the two never share a line.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace host {

class JobProgressLine {
  public:
    // On standard output, shown when it is a terminal.
    JobProgressLine();
    JobProgressLine(std::ostream& out, bool shown);
    ~JobProgressLine();  // clears the line
    JobProgressLine(const JobProgressLine&) = delete;
    JobProgressLine& operator=(const JobProgressLine&) = delete;

    // Draws `state` with the time since the line was made, when either changed.
    void Draw(const std::string& state);
    // Erases the line when one is drawn.
    void Clear();

    // "m:ss" (or "h:mm:ss") for a duration.
    static std::string Elapsed(std::chrono::seconds elapsed);

  private:
    std::ostream& m_out;
    const bool m_shown;
    const std::chrono::steady_clock::time_point m_start;
    std::string m_drawn;
};

}  // namespace host
