/*
 * Keeps two independent records under one mutex: which connection each thread has claimed per
 * database, and which databases have their writer turn taken. Claim takes no turn and Release
 * gives none back, so a caller must pair EnterWriter with LeaveWriter itself.
 */
#include "platform/db/DBWriterRegistry.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform::db {
namespace {

using Key = std::pair<std::thread::id, std::string>;

struct Claims {
    std::mutex mutex;
    std::map<Key, const DBConnection*> holders;
    std::condition_variable turnFree;
    std::set<std::string> writing;  // databases whose turn is taken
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
    // A second claim by the same thread on the same database replaces the first.
    c.holders[{std::this_thread::get_id(), database}] = holder;
}

void DBWriterRegistry::Release(const DBConnection* holder) {
    auto& c = TheClaims();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The key does not contain the connection, so the whole map is walked; erase returns the next
    // valid iterator.
    for (auto it = c.holders.begin(); it != c.holders.end();) {
        it = it->second == holder ? c.holders.erase(it) : std::next(it);
    }
}

bool DBWriterRegistry::EnterWriter(const std::string& database, std::chrono::milliseconds timeout) {
    auto& c = TheClaims();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The turn is not recursive: a thread that already has it waits out the time-out too. After
    // false nothing was taken, so LeaveWriter must not follow.
    if (!c.turnFree.wait_for(lock, timeout, [&] { return c.writing.count(database) == 0; })) {
        return false;
    }
    c.writing.insert(database);
    return true;
}

void DBWriterRegistry::LeaveWriter(const std::string& database) {
    auto& c = TheClaims();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.writing.erase(database);
    }
    // Waiters for all databases share this condition variable; waking just one could pick a thread
    // that waits for another database.
    c.turnFree.notify_all();
}

}  // namespace platform::db
