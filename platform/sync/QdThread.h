// QdThread: one thread that runs one function, and its join.
//
// joinThread may be given a time-out (through the platform clock): when the thread has not ended
// by then the join fails and the thread goes on running. Portable C++ cannot kill a thread, so
// terminateThread, the callers' last resort after a failed join, logs and detaches it: the thread
// then ends on its own, and the function and argument it was given must stay valid until it does.
// The destructor joins a thread that was neither joined nor detached, waiting for it to end.
#pragma once

#include <memory>
#include <thread>

class QdThread {
  public:
    using ThreadFunction = void* (*)(void*);

    QdThread() = default;
    ~QdThread();
    QdThread(const QdThread&) = delete;
    QdThread& operator=(const QdThread&) = delete;

    // Starts fn(arg) on a new thread. 0 on success; -1 (logged) when fn is null, this object
    // already has a thread that was not joined or detached, or no thread can be started.
    int createThread(ThreadFunction fn, void* arg);
    // Waits for the thread to end, up to timeoutMs milliseconds (-1: without limit). 0 when it
    // ended and was joined; -1 when there is no thread to join, it is the calling thread, or it
    // did not end in time.
    int joinThread(long timeoutMs = -1);
    // Logs that the thread is abandoned and detaches it (see above). Nothing without a thread.
    void terminateThread();

    // True from createThread until the function has returned.
    bool isRunning() const;
    // What the function returned; null before it has returned.
    void* getResult() const;

    struct State;  // what the thread reports back

  private:
    std::shared_ptr<State> m_state;  // shared with the thread, which may outlive a detach
    std::thread m_thread;
};
