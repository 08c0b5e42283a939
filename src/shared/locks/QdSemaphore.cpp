/*
 * Forwards wait and release to a platform handle created with the initial count.
 */
#include "src/shared/locks/QdSemaphore.h"

#include <new>

#include "platform/sync/QdSemaphoreH.h"

QdSemaphore::QdSemaphore(long initialCount)
    : m_handle(new (std::nothrow) QdSemaphoreH(initialCount)) {
    // The nothrow new gives null on failure, which becomes the thrown text.
    if (!m_handle)
        throw "Not enough memory to initialize QdSemaphore";
}

QdSemaphore::~QdSemaphore() = default;

bool QdSemaphore::wait() {
    return m_handle->wait(-1);
}

bool QdSemaphore::release(long count) {
    return m_handle->release(count);
}
