#include "src/server/ReportStoreGate.h"

#include <algorithm>
#include <thread>

#include "platform/db/connection/DBConnectInfo.h"

namespace upd::server {
namespace {

// Whether the database in use now is SQLite (unparsable settings: treated as SQLite, whose
// limit costs a server on another engine little).
bool OnSQLite() {
    platform::db::DBConnectInfo info;
    std::string err;
    if (!platform::db::ParseConnectionString(platform::db::CurrentDBConnectionString(), &info,
                                             &err))
        return true;
    return info.engine == platform::db::DBEngine::SQLite;
}

}  // namespace

std::size_t ReportStoreGate::Slots() {
    // Half the cores: enough reports to keep the writer busy with the next one's reads done,
    // few enough that the writer is not descheduled in its turn.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency() / 2);
}

ReportStoreGate& ReportStoreGate::Instance() {
    static ReportStoreGate gate(Slots());
    return gate;
}

void ReportStoreGate::Enter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_inUse < m_slots && m_waiting.empty()) {
        ++m_inUse;
        return;
    }
    Waiter self;
    m_waiting.push_back(&self);
    self.woken.wait(lock, [&] { return self.admitted; });
}

void ReportStoreGate::Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting.empty()) {
        if (m_inUse > 0)
            --m_inUse;
        return;
    }
    // The slot passes to the first waiter as it is: the count in use stays.
    Waiter* next = m_waiting.front();
    m_waiting.pop_front();
    next->admitted = true;
    // Notified under the lock: the waiter's condition lives on its stack and may end as soon as
    // it sees itself admitted.
    next->woken.notify_one();
}

std::size_t ReportStoreGate::inUse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

std::size_t ReportStoreGate::waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

ReportStoreSlot::ReportStoreSlot() : m_gated(OnSQLite()) {
    Enter();
}

void ReportStoreSlot::Enter() {
    if (!m_gated || m_held)
        return;
    ReportStoreGate::Instance().Enter();
    m_held = true;
}

void ReportStoreSlot::Leave() {
    if (!m_held)
        return;
    m_held = false;
    ReportStoreGate::Instance().Leave();
}

}  // namespace upd::server
