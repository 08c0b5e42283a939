#include "platform/log/LogWriter.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebugFileInstance.h"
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

}  // namespace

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
    std::snprintf(head, sizeof head, "%d %d %s %ld ", static_cast<int>(getpid()),
                  static_cast<int>(gettid()), DateTime().c_str(), jobId);
    std::string line = head;
    line += function.empty() ? std::string("-") : function;
    line += ' ';
    line += body;
    line += '\n';
    return line;
}

std::shared_ptr<EvDebugFileInstance> DefaultInstance() {
    static DefaultLog log;
    const std::filesystem::path home = InstanceHome();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (home.empty())
        return nullptr;
    if (log.instance && log.home == home)
        return log.instance;
    auto instance = std::make_shared<EvDebugFileInstance>();
    const std::string name = program_invocation_short_name;
    if (instance->Open(name.empty() ? std::string("process") : name) != 0)
        return nullptr;
    log.home = home;
    log.instance = instance;
    return instance;
}

int CaptureLevel() {
    return CaptureRegistry::Get().Level();
}

void Emit(EvDebugFileInstance* target, const std::string& line) {
    CaptureRegistry::Get().Record(line);
    if (target != nullptr && target->WriteLine(line))
        return;
    if (auto def = DefaultInstance(); def && def.get() != target && def->WriteLine(line))
        return;
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform::log::detail
