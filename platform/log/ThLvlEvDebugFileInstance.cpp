/*
 * Binds a log instance to the calling thread through a thread-local pointer and puts the earlier
 * binding back when the object ends, so nested objects must end innermost first.
 */
#include "platform/log/ThLvlEvDebugFileInstance.h"

#include "platform/log/EvDebugFileInstance.h"

namespace {
// The calling thread's log instance.
thread_local EvDebugFileInstance* t_instance = nullptr;
}  // namespace

ThLvlEvDebugFileInstance::ThLvlEvDebugFileInstance() : m_previous(t_instance) {}

ThLvlEvDebugFileInstance::ThLvlEvDebugFileInstance(EvDebugFileInstance* inst)
    : m_previous(t_instance) {
    Set(inst);
}

ThLvlEvDebugFileInstance::~ThLvlEvDebugFileInstance() {
    // Without a Set this object never changed the binding, so it leaves it alone.
    if (m_set)
        t_instance = m_previous;
}

void ThLvlEvDebugFileInstance::Set(EvDebugFileInstance* inst) {
    t_instance = inst;
    m_set = true;
}

EvDebugFileInstance* ThLvlEvDebugFileInstance::GetThreadInstance() {
    return t_instance;
}

bool ThLvlEvDebugFileInstance::IsThreadInitialized() {
    return t_instance != nullptr && t_instance->IsOpen();
}
