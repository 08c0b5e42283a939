/*
 * Logs each event, shows it to the live captures and passes it to the installed sink. One
 * registry, guarded by its mutex, holds the sink and the list of captures for the whole process.
 * The log line comes first, so an event whose storing fails is still in the log. Captures get the
 * event whether or not the sink can store it.
 */
#include "platform/suite/events/EventRecord.h"

#include <algorithm>

#include "platform/log/EvDebug.h"
#include "platform/suite/events/DBEventSink.h"

namespace platform::suite {
namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<EventSink> sink = std::make_shared<DBEventSink>();
    std::vector<EventCapture*> captures;
};

Registry& GetRegistry() {
    // Built on first use, so events raised during static initialisation find a registry with the
    // default sink in place.
    static Registry registry;
    return registry;
}

const char* KindName(EventRecord::Kind kind) {
    switch (kind) {
        case EventRecord::INFO:
            return "Info";
        case EventRecord::MAJOR:
            return "Major";
        case EventRecord::CONSOLE_RESPONSE:
            return "Console response";
    }
    return "Unknown";
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        // Each argument adds at least "[]", so an empty text means that this is the first one.
        // {"a", "3"} gives "[a], [3]"; brackets inside an argument are not escaped, as this form
        // is for the log.
        if (!text.empty())
            text += ", ";
        text += "[" + argument + "]";
    }
    return text;
}

}  // namespace

std::shared_ptr<EventSink> SetEventSink(std::shared_ptr<EventSink> sink) {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // After the swap the parameter holds the old sink, which goes back to the caller instead of
    // being destroyed under the lock.
    std::swap(registry.sink, sink);
    return sink;
}

bool RecordEvent(const EventRecord& event, EvDebug* logger) {
    EvDebug fallback;
    EvDebug& log = logger != nullptr ? *logger : fallback;
    if (event.kind == EventRecord::CONSOLE_RESPONSE) {
        log.DebugLvl("RecordEvent", 1, event.jobId,
                     "%s event [0x%08lx] to browser [%ld] for client [%s]", KindName(event.kind),
                     static_cast<unsigned long>(event.messageId), event.browserId,
                     event.clientName.c_str());
    } else {
        log.DebugLvl("RecordEvent", 1, event.jobId, "%s event [0x%08lx] flags [%d] arguments %s",
                     KindName(event.kind), static_cast<unsigned long>(event.messageId), event.flags,
                     JoinArguments(event.arguments).c_str());
    }
    // The shared copy keeps the sink alive if SetEventSink replaces it meanwhile. Store then runs
    // outside the lock, so a slow write does not block other threads, and a sink may itself raise
    // events.
    std::shared_ptr<EventSink> sink;
    {
        auto& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        sink = registry.sink;
        // Captures are called under the registry lock because their destructor takes the same lock
        // to unregister; none can disappear during the loop.
        for (auto* capture : registry.captures) capture->Add(event);
    }
    if (sink && !sink->Store(event)) {
        log.Debug("RecordEvent", "Failed to store event [0x%08lx] of job [%ld]",
                  static_cast<unsigned long>(event.messageId), event.jobId);
        return false;
    }
    return true;
}

EventCapture::EventCapture() {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.captures.push_back(this);
}

EventCapture::~EventCapture() {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& list = registry.captures;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<EventRecord> EventCapture::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void EventCapture::Add(const EventRecord& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}

}  // namespace platform::suite
