// How many patch-level reports store at once. On SQLite one connection writes at a time and a
// report takes that turn twice; with every session's report storing at once, the holder of the
// turn shares the cores with dozens of sessions reading beside it and holds it several times
// longer than alone, and each hand-over wakes a thread that must first be scheduled. Reports
// past the limit wait here, in the order they came, each woken alone when a slot is free; on
// PostgreSQL, whose sessions write side by side, there is no limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace upd::server {

class ReportStoreGate {
  public:
    // The process's gate. `Slots()` reports may store at once on SQLite.
    static ReportStoreGate& Instance();
    static std::size_t Slots();

    explicit ReportStoreGate(std::size_t slots) : m_slots(slots) {}
    ReportStoreGate(const ReportStoreGate&) = delete;
    ReportStoreGate& operator=(const ReportStoreGate&) = delete;

    // Waits for a slot (first come, first served) and takes it.
    void Enter();
    // Gives the slot back: to the longest waiting report when there is one.
    void Leave();
    // Slots taken and reports waiting now (for tests and measurements).
    std::size_t inUse();
    std::size_t waiting();

  private:
    struct Waiter {
        std::condition_variable woken;
        bool admitted = false;
    };
    std::mutex m_mutex;
    std::size_t m_slots;
    std::size_t m_inUse = 0;
    std::deque<Waiter*> m_waiting;
};

// One report's slot, held for its scope; given up and taken again around waits that do not
// concern the database (a client's lock), so that a slow holder never holds back the others.
// Takes no slot on PostgreSQL.
class ReportStoreSlot {
  public:
    ReportStoreSlot();
    ~ReportStoreSlot() { Leave(); }
    ReportStoreSlot(const ReportStoreSlot&) = delete;
    ReportStoreSlot& operator=(const ReportStoreSlot&) = delete;

    void Leave();
    void Enter();

  private:
    bool m_gated = false;
    bool m_held = false;
};

}  // namespace upd::server
