/*
 * Forwards enter and leave to a platform handle owned by the section, and lets a scope object pair
 * the two calls.
 */
#include "src/shared/locks/QdCriticalSection.h"

#include <new>

#include "platform/sync/QdCriticalSectionH.h"

QdCriticalSection::QdCriticalSection() : m_handle(new (std::nothrow) QdCriticalSectionH) {
    if (!m_handle)
        throw "Not enough memory to initialize QdCriticalSection";
}

// Defined here because unique_ptr needs the complete handle type in order to delete it.
QdCriticalSection::~QdCriticalSection() = default;

bool QdCriticalSection::enter(bool wait) {
    return m_handle->enter(wait);
}

bool QdCriticalSection::leave() {
    return m_handle->leave();
}

QdCriticalSectionLock::QdCriticalSectionLock(QdCriticalSection* section) : m_section(section) {
    if (m_section != nullptr)
        m_section->enter(true);
}

QdCriticalSectionLock::~QdCriticalSectionLock() {
    if (m_section != nullptr)
        m_section->leave();
}
