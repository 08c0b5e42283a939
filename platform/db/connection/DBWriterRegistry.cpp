#include "platform/db/connection/DBWriterRegistry.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::db {
namespace {

using Key = std::pair<std::thread::id, std::string>;

// The writers' turn on one database. Each database has a condition of its own, so that a turn
// given back wakes one waiter for that database, not every waiting writer of the process (with
// many sessions at once, waking them all cost more than the write).
struct Turn {
    bool taken = false;
    std::condition_variable free;
};

struct Claims {
    std::mutex mutex;
    std::map<Key, const DBConnection*> holders;
    std::map<std::string, Turn> turns;  // entries stay: one per database the process writes
};

Claims& TheClaims() {
    static Claims claims;
    return claims;
}

}  // namespace

const DBConnection* DBWriterRegistry::Holder(const std::string& database) {
    auto& c = TheClaims();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.holders.find({std::this_thread::get_id(), database});
    return it == c.holders.end() ? nullptr : it->second;
}

void DBWriterRegistry::Claim(const std::string& database, const DBConnection* holder) {
    auto& c = TheClaims();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.holders[{std::this_thread::get_id(), database}] = holder;
}

void DBWriterRegistry::Release(const DBConnection* holder) {
    auto& c = TheClaims();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.holders.begin(); it != c.holders.end();) {
        it = it->second == holder ? c.holders.erase(it) : std::next(it);
    }
}

bool DBWriterRegistry::EnterWriter(const std::string& database, std::chrono::milliseconds timeout) {
    auto& c = TheClaims();
    std::unique_lock<std::mutex> lock(c.mutex);
    Turn& turn = c.turns[database];
    if (!turn.free.wait_for(lock, timeout, [&] { return !turn.taken; }))
        return false;
    turn.taken = true;
    return true;
}

void DBWriterRegistry::LeaveWriter(const std::string& database) {
    auto& c = TheClaims();
    Turn* turn = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto found = c.turns.find(database);
        if (found == c.turns.end())
            return;
        turn = &found->second;
        turn->taken = false;
    }
    // Every waiter of this condition waits for this one turn: one of them can take it. One that
    // wakes to find it taken again waits on, and the taker's leave wakes the next.
    turn->free.notify_one();
}

}  // namespace platform::db
