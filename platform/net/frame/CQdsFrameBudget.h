// The memory that frames in flight may hold, over every session of the process together. A frame
// takes its share while its payload is received and inflated, and gives it back when the frame
// ends; a frame whose share cannot grow fails its session (QDS_E_RESOURCES) instead of growing
// the process, so that authenticated peers sending many large frames at once (each up to the
// 64 MiB cap, or a small deflated frame that inflates to it) cannot make the host hold
// gigabytes. Shares grow with the bytes really received or inflated, never with a length a header
// merely claims.
#pragma once

#include <atomic>
#include <cstddef>

namespace platform::net {

// The process's budget: 512 MiB unless set.
constexpr std::size_t kQdsDefaultFrameBudget = 512u * 1024u * 1024u;
// Frames of at most this many bytes (received, and once inflated) are admitted even when the
// budget is spent, and so is what decoding such a frame's message holds: a budget held by large
// frames must not keep small ones out (an attach, a client's question, an end of conversation).
// They are counted all the same; a session reads one frame at a time, so the number of sessions
// bounds them.
constexpr std::size_t kQdsSmallFrame = 64u * 1024u;

class CQdsFrameBudget {
  public:
    static CQdsFrameBudget& Process();

    void SetLimit(std::size_t bytes) { m_limit.store(bytes); }
    std::size_t Limit() const { return m_limit.load(); }
    std::size_t InUse() const { return m_inUse.load(); }

    // Takes `bytes` when they fit; false (nothing taken) when they do not.
    bool Take(std::size_t bytes);
    // Takes as much of `wanted` as fits; returns what it took.
    std::size_t TakeUpTo(std::size_t wanted);
    void Give(std::size_t bytes) { m_inUse.fetch_sub(bytes); }
    // Takes `bytes` whether they fit or not.
    void TakeAnyway(std::size_t bytes) { m_inUse.fetch_add(bytes); }

  private:
    std::atomic<std::size_t> m_limit{kQdsDefaultFrameBudget};
    std::atomic<std::size_t> m_inUse{0};
};

// Shares of at least this many bytes hand the memory they covered back to the system when they
// end: the allocator would otherwise keep it in the arena of the thread that freed it, memory the
// process holds that no share counts any more.
constexpr std::size_t kQdsTrimmedShare = 1024u * 1024u;

// Hands memory the allocator keeps after frees back to the system, once a frame or a decoding of
// at least kQdsTrimmedShare bytes is over.
void QdsReturnFreedMemory();

// The share of the process's budget one frame holds; given back when it ends. The memory it
// covers must be freed before the share ends.
class QdsFrameShare {
  public:
    QdsFrameShare() = default;
    ~QdsFrameShare();
    QdsFrameShare(const QdsFrameShare&) = delete;
    QdsFrameShare& operator=(const QdsFrameShare&) = delete;

    // Grows the share by `bytes`; false when the budget has no room.
    bool Grow(std::size_t bytes);
    // Grows the share by `bytes` whether the budget has room or not (small frames, above).
    void GrowPastLimit(std::size_t bytes);
    // Grows the share by as much of `wanted` as fits; returns the growth.
    std::size_t GrowUpTo(std::size_t wanted);
    // Gives back all but `bytes`.
    void ShrinkTo(std::size_t bytes);
    std::size_t Bytes() const { return m_bytes; }

  private:
    std::size_t m_bytes = 0;
};

}  // namespace platform::net
