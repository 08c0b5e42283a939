#include "platform/log/LogWriter.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/base/PrintableText.h"
#include "platform/base/ProcessIds.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/FailureStep.h"
#include "platform/log/LogCaptureRegistry.h"

namespace platform::log::detail {
namespace {

// Longest text kept of one line; longer texts are cut and marked.
constexpr size_t kMaxText = 64 * 1024;

std::string DateTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[64];
    const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03ld", static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

struct DefaultLog {
    std::mutex mutex;
    std::filesystem::path home;
    std::shared_ptr<EvDebugFileInstance> instance;
};

// How deep the calling thread is inside the log, and the lines it emitted meanwhile.
thread_local int t_inside = 0;
thread_local std::vector<std::string> t_held;

DefaultLog& TheDefaultLog() {
    static DefaultLog log;
    return log;
}

// The default log when it is open for the current home; never opens it.
std::shared_ptr<EvDebugFileInstance> CurrentDefaultInstance() {
    DefaultLog& log = TheDefaultLog();
    const std::filesystem::path home = platform::base::InstanceHome();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (home.empty() || !log.instance || log.home != home)
        return nullptr;
    return log.instance;
}

// `mayOpen`: whether the default log may be opened for the line (not for lines held back while
// it was being opened, which would otherwise open it again and again when it cannot be opened).
// The file the line went to; empty when no file took it.
std::filesystem::path WriteToFiles(EvDebugFileInstance* target, const std::string& line,
                                   bool mayOpen) {
    if (target != nullptr && target->WriteLine(line))
        return target->GetPath();
    auto def = mayOpen ? DefaultInstance() : CurrentDefaultInstance();
    if (def && def.get() != target && def->WriteLine(line))
        return def->GetPath();
    if (!CaptureRegistry::Get().ConsoleQuiet())
        std::fwrite(line.data(), 1, line.size(), stderr);
    return {};
}

}  // namespace

LogReentryGuard::LogReentryGuard() {
    ++t_inside;
}

LogReentryGuard::~LogReentryGuard() {
    if (--t_inside > 0 || t_held.empty())
        return;
    // Written outside the log: the default log may now be opened (or be the one just opened).
    std::vector<std::string> held;
    held.swap(t_held);
    for (const std::string& line : held) WriteToFiles(nullptr, line, false);
}

bool LogReentryGuard::Inside() {
    return t_inside > 0;
}

std::string FormatText(const char* fmt, va_list args) {
    if (fmt == nullptr)
        return {};
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return fmt;  // an encoding error: keep the format text itself
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    if (text.size() > kMaxText) {
        text.resize(kMaxText);
        text += "...[cut]";
    }
    return text;
}

std::string FormatLine(long jobId, const std::string& function, const std::string& text) {
    std::string body = text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    for (char& c : body) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    char head[96];
    std::snprintf(head, sizeof head, "%d %d %s %ld ", platform::base::ProcessId(),
                  platform::base::ThreadId(), DateTime().c_str(), jobId);
    std::string line = head;
    // Texts carry values from outside (peers' names, messages): no control character reaches
    // the file, where it could forge a line or drive the terminal of whoever reads it.
    line += function.empty() ? std::string("-") : platform::base::PrintableText(function);
    line += ' ';
    line += platform::base::PrintableText(body);
    line += '\n';
    return line;
}

std::shared_ptr<EvDebugFileInstance> DefaultInstance() {
    if (auto open = CurrentDefaultInstance())
        return open;
    const std::filesystem::path home = platform::base::InstanceHome();
    if (home.empty() || LogReentryGuard::Inside())
        return nullptr;  // when being opened further up this thread, the line is held back
    // Opened without the lock: opening asks for the level, which may log. Lines logged meanwhile
    // are held back until the guard ends, after the new log is in place. When two threads open
    // it at once, the first to finish is kept.
    std::shared_ptr<EvDebugFileInstance> result;
    {
        LogReentryGuard inside;
        auto instance = std::make_shared<EvDebugFileInstance>();
        const std::string name = program_invocation_short_name;
        if (instance->Open(name.empty() ? std::string("process") : name) == 0) {
            DefaultLog& log = TheDefaultLog();
            std::lock_guard<std::mutex> lock(log.mutex);
            if (!log.instance || log.home != home) {
                log.home = home;
                log.instance = std::move(instance);
            }
            result = log.instance;
        }
    }
    return result;
}

void CloseDefaultInstance() {
    std::shared_ptr<EvDebugFileInstance> closing;
    DefaultLog& log = TheDefaultLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        closing.swap(log.instance);
        log.home.clear();
    }
    // `closing` closes the file here, outside the lock, unless a writer still holds it.
}

int CaptureLevel() {
    return CaptureRegistry::Get().Level();
}

void Emit(EvDebugFileInstance* target, const std::string& line, int level) {
    if (LogReentryGuard::Inside()) {
        CaptureRegistry::Get().Record(LogEntry{level, line, LineTarget::Held, {}});
        if (level == 0)
            NoteStepLine(line, LineTarget::Held, {});
        t_held.push_back(line);
        return;
    }
    std::filesystem::path file = WriteToFiles(target, line, true);
    const LineTarget where = file.empty() ? LineTarget::Nowhere : LineTarget::File;
    CaptureRegistry::Get().Record(LogEntry{level, line, where, file});
    if (level == 0)
        NoteStepLine(line, where, file);
}

}  // namespace platform::log::detail
