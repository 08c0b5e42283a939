#include "platform/sync/QdNamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/InstanceHome.h"
#include "platform/base/PosixIo.h"
#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"

struct QdNamedMutex::State {
    // The last object of a name can be destroyed while another thread still holds the lock
    // through it (a fault of the caller); closing the file then releases the lock for the other
    // processes instead of keeping it until this process ends.
    ~State() {
        if (fd.valid())
            log_error(__FILE__, __LINE__, "Named mutex file closed while held");
    }

    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;  // the thread that holds the lock or is taking the file lock
    bool acquiring = false;
    int depth = 0;
    platform::base::UniqueFd fd;
};

namespace {

using Clock = std::chrono::steady_clock;
using State = QdNamedMutex::State;

constexpr size_t kMaxFileNameLength = 200;
// How often a timed wait looks at the file lock again. The wait itself is bounded by the scaled
// deadline; this only decides how soon a released lock is noticed.
constexpr std::chrono::milliseconds kPollInterval(2);

std::string FileNameOf(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    const bool allDots = name.find_first_not_of('.') == std::string::npos;
    std::string file;
    for (unsigned char c : name) {
        const bool plain = std::isalnum(c) || c == '_' || c == '-' || (c == '.' && !allDots);
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    return file;
}

// One state per lock file in this process. The map is never destroyed, so mutexes that live in
// static objects can still be used while the process ends.
std::shared_ptr<State> StateFor(const std::string& path) {
    static auto* guard = new std::mutex;
    static auto* states = new std::map<std::string, std::weak_ptr<State>>;
    std::lock_guard<std::mutex> lock(*guard);
    for (auto it = states->begin(); it != states->end();) {
        it = it->second.expired() ? states->erase(it) : std::next(it);
    }
    std::weak_ptr<State>& slot = (*states)[path];
    std::shared_ptr<State> state = slot.lock();
    if (!state) {
        state = std::make_shared<State>();
        slot = state;
    }
    return state;
}

// Opens the lock file and takes the file lock before the deadline (none: without limit).
// The descriptor, or none (logged when it is an error rather than a time-out).
platform::base::UniqueFd LockFile(const std::filesystem::path& path,
                                  std::optional<Clock::time_point> deadline) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        log_error(__FILE__, __LINE__, "Cannot create the mutex folder [%s]: %s",
                  path.parent_path().c_str(), ec.message().c_str());
        return {};
    }
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (!fd.valid()) {
        log_error(__FILE__, __LINE__, "Cannot open the mutex file [%s]: %s", path.c_str(),
                  std::strerror(errno));
        return {};
    }
    while (true) {
        const int how = deadline ? (LOCK_EX | LOCK_NB) : LOCK_EX;
        const int err = platform::base::LockFd(fd.get(), how);
        if (err == 0)
            return fd;
        if (err != EWOULDBLOCK) {
            log_error(__FILE__, __LINE__, "Cannot lock the mutex file [%s]: %s", path.c_str(),
                      std::strerror(err));
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= *deadline)
            break;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, *deadline - now));
    }
    return {};
}

}  // namespace

QdNamedMutex::QdNamedMutex(const char* name) : m_name(name ? name : "") {
    const std::filesystem::path home = platform::base::InstanceHome();
    const std::string file = FileNameOf(m_name);
    if (m_name.empty() || home.empty() || file.size() > kMaxFileNameLength) {
        log_error(__FILE__, __LINE__, "Named mutex [%s] cannot be made (%s)", m_name.c_str(),
                  m_name.empty() ? "no name"
                  : home.empty() ? "no instance home"
                                 : "name too long");
        return;
    }
    m_path = home / "run" / "mutex" / file;
    m_state = StateFor(m_path.string());
}

QdNamedMutex::~QdNamedMutex() {
    if (!m_state || m_held.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->owner != std::this_thread::get_id()) {
            log_error(__FILE__, __LINE__,
                      "Named mutex [%s] destroyed while another thread holds it", m_name.c_str());
            return;
        }
    }
    log_error(__FILE__, __LINE__, "Named mutex [%s] destroyed while held, releasing",
              m_name.c_str());
    while (m_held.load() > 0 && unlock()) {
    }
}

bool QdNamedMutex::lock(long timeoutMs) {
    if (!m_state) {
        log_error(__FILE__, __LINE__, "Named mutex [%s] is not usable", m_name.c_str());
        return false;
    }
    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0) {
        deadline = platform::clock::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
    }
    const std::thread::id self = std::this_thread::get_id();
    State& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.depth > 0 && state.owner == self) {
        ++state.depth;
        ++m_held;
        return true;
    }
    auto isFree = [&state] { return state.depth == 0 && !state.acquiring; };
    if (!deadline) {
        state.released.wait(lock, isFree);
    } else if (!state.released.wait_until(lock, *deadline, isFree)) {
        return false;
    }
    // Other threads of this process now wait for us; the file lock is taken without holding the
    // state's mutex so that they can still look at the state.
    state.acquiring = true;
    state.owner = self;
    lock.unlock();
    platform::base::UniqueFd fd = LockFile(m_path, deadline);
    lock.lock();
    state.acquiring = false;
    if (!fd.valid()) {
        state.owner = std::thread::id();
        state.released.notify_all();
        return false;
    }
    state.fd = std::move(fd);
    state.depth = 1;
    ++m_held;
    return true;
}

bool QdNamedMutex::unlock() {
    if (!m_state)
        return false;
    State& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.depth == 0 || state.owner != std::this_thread::get_id()) {
        log_error(__FILE__, __LINE__, "Named mutex [%s] unlocked by a thread that does not hold it",
                  m_name.c_str());
        return false;
    }
    if (m_held.load() > 0)
        --m_held;
    if (--state.depth == 0) {
        flock(state.fd.get(), LOCK_UN);
        state.fd.reset();
        state.owner = std::thread::id();
        state.released.notify_all();
    }
    return true;
}

int QdNamedMutex::getLockCnt() const {
    if (!m_state)
        return 0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->depth;
}
