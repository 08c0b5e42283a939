/*
 * Formats printf-style log lines and passes them on to the log that applies at that moment. The
 * variadic methods and the message event entry end in Write, which checks the level, builds the
 * line and calls Emit; log_error goes to Emit directly. GetFileInstance picks the destination anew
 * for each line, so a logger follows its thread's instance as that opens or closes.
 */
#include "platform/log/EvDebug.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/LogLevel.h"
#include "platform/log/LogWriter.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"

// Written by hand because an atomic job id cannot be copied. The raw pointer and the shared owner
// are copied together, so an instance made by initialize lives as long as the last logger that
// shares it.
EvDebug::EvDebug(const EvDebug& other)
    : m_inst(other.m_inst), m_owned(other.m_owned), m_jobId(other.getJobId()) {}

EvDebug& EvDebug::operator=(const EvDebug& other) {
    if (this != &other) {
        m_inst = other.m_inst;
        m_owned = other.m_owned;
        setJobId(other.getJobId());
    }
    return *this;
}

EvDebug::~EvDebug() = default;

int EvDebug::initialize(EvDebugFileInstance* inst, int logId, long jobId, bool /*flag*/,
                        const char* suffix) {
    std::string name = platform::log::LogNameForId(logId);
    if (suffix != nullptr && *suffix != '\0')
        name = name + "_" + suffix;
    // A new instance stays in this local until Open succeeds; a failed open then discards it and
    // leaves the logger's binding and job id alone.
    std::shared_ptr<EvDebugFileInstance> owned;
    if (inst == nullptr) {
        owned = std::make_shared<EvDebugFileInstance>();
        inst = owned.get();
    }
    const int rc = inst->Open(name);
    if (rc != 0)
        return rc;
    m_inst = inst;
    m_owned = std::move(owned);
    setJobId(jobId);
    return 0;
}

int EvDebug::getLogId(const char* name) {
    return platform::log::LogIdForName(name != nullptr ? name : "");
}

bool EvDebug::IsInitialized() const {
    return m_inst != nullptr && m_inst->IsOpen();
}

EvDebugFileInstance* EvDebug::GetFileInstance() const {
    // A bound instance that is not open is passed over as if there were none, and so is the
    // thread's.
    if (m_inst != nullptr && m_inst->IsOpen())
        return m_inst;
    if (EvDebugFileInstance* t = ThLvlEvDebugFileInstance::GetThreadInstance();
        t != nullptr && t->IsOpen()) {
        return t;
    }
    return nullptr;
}

int EvDebug::GetDebugLevel() const {
    int level = platform::log::kDefaultDebugLevel;
    // OpenPath holds this guard while it works out a log's level. That work may itself log and
    // arrive here, so no instance is consulted then.
    if (platform::log::detail::LogReentryGuard::Inside()) {
        // Asked while the log is opening a file further up this thread: the default level.
    } else if (EvDebugFileInstance* inst = GetFileInstance()) {
        level = inst->GetDebugLevel();
    } else if (auto def = platform::log::detail::DefaultInstance()) {
        level = def->GetDebugLevel();
    } else {
        level = platform::log::DefaultDebugLevel({});
    }
    // Raised to what the captures ask for: with a log threshold of 0 and a capture level of 2, a
    // line of level 2 still gets past the check in Write and reaches Emit, which is given its
    // level.
    return std::max(level, platform::log::detail::CaptureLevel());
}

void EvDebug::Debug(const char* function, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(0, getJobId(), function, fmt, args);
    va_end(args);
}

void EvDebug::DebugLvl(const char* function, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(level, getJobId(), function, fmt, args);
    va_end(args);
}

// The job id given here marks this line only; the logger's own does not change.
void EvDebug::DebugLvl(const char* function, int level, long jobId, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(level, jobId, function, fmt, args);
    va_end(args);
}

void EvDebug::handleMsgEventDebug_NEW(int level, const char* function, int, int, long jobId,
                                      const char* jobFunction, const char* fmt, va_list args) {
    const bool hasFunction = function != nullptr && *function != '\0';
    Write(level, jobId, hasFunction ? function : jobFunction, fmt, args);
}

void EvDebug::Write(int level, long jobId, const char* function, const char* fmt, va_list args) {
    // Checked before formatting, so a line above the threshold costs no text building.
    if (level > GetDebugLevel())
        return;
    const std::string text = platform::log::detail::FormatText(fmt, args);
    const std::string line =
        platform::log::detail::FormatLine(jobId, function != nullptr ? function : "", text);
    platform::log::detail::Emit(GetFileInstance(), line, level);
}

// Puts "file:line" in the function's place and logs at level 0 with job id 0, without asking for a
// threshold.
void log_error(const char* file, int line, const char* fmt, ...) {
    std::string where = file != nullptr ? file : "";
    where.append(":").append(std::to_string(line));
    va_list args;
    va_start(args, fmt);
    const std::string text = platform::log::detail::FormatText(fmt, args);
    va_end(args);
    // Made only to find the thread's open instance; without one, Emit gets null, which stands for
    // the default log.
    EvDebug unbound;
    platform::log::detail::Emit(unbound.GetFileInstance(),
                                platform::log::detail::FormatLine(0, where, text), 0);
}
