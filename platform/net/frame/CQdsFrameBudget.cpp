/*
 * Keeps one atomic count of the bytes that frames hold, and lets each share remember its own part
 * so that its destructor can return it. The takes that respect the limit run a compare-and-swap
 * loop: when another thread changes the count in between, the room is worked out again from the
 * new value.
 */
#include "platform/net/frame/CQdsFrameBudget.h"

#include <malloc.h>

#include <algorithm>

namespace platform::net {

CQdsFrameBudget& CQdsFrameBudget::Process() {
    static CQdsFrameBudget budget;
    return budget;
}

bool CQdsFrameBudget::Take(std::size_t bytes) {
    std::size_t used = m_inUse.load();
    do {
        // Tested by subtraction because used + bytes could wrap. With a limit of 100 and 70 in
        // use, 40 is refused since 70 > 60.
        if (bytes > Limit() || used > Limit() - bytes)
            return false;
    } while (!m_inUse.compare_exchange_weak(used, used + bytes));
    return true;
}

std::size_t CQdsFrameBudget::TakeUpTo(std::size_t wanted) {
    std::size_t used = m_inUse.load();
    std::size_t granted = 0;
    do {
        const std::size_t limit = Limit();
        // TakeAnyway can push the count past the limit, where limit - used would wrap.
        granted = used >= limit ? 0 : std::min(wanted, limit - used);
    } while (granted > 0 && !m_inUse.compare_exchange_weak(used, used + granted));
    return granted;
}

void QdsReturnFreedMemory() {
    ::malloc_trim(0);
}

QdsFrameShare::~QdsFrameShare() {
    CQdsFrameBudget::Process().Give(m_bytes);
    if (m_bytes >= kQdsTrimmedShare)
        QdsReturnFreedMemory();
}

bool QdsFrameShare::Grow(std::size_t bytes) {
    if (!CQdsFrameBudget::Process().Take(bytes))
        return false;
    m_bytes += bytes;
    return true;
}

void QdsFrameShare::GrowPastLimit(std::size_t bytes) {
    CQdsFrameBudget::Process().TakeAnyway(bytes);
    m_bytes += bytes;
}

std::size_t QdsFrameShare::GrowUpTo(std::size_t wanted) {
    const std::size_t granted = CQdsFrameBudget::Process().TakeUpTo(wanted);
    m_bytes += granted;
    return granted;
}

void QdsFrameShare::ShrinkTo(std::size_t bytes) {
    if (bytes >= m_bytes)
        return;
    CQdsFrameBudget::Process().Give(m_bytes - bytes);
    m_bytes = bytes;
}

}  // namespace platform::net
