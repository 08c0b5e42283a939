// A counting semaphore over the platform's handle, for the threads of one process.
#pragma once

#include <memory>

class QdSemaphoreH;

class QdSemaphore {
  public:
    // Throws the text "Not enough memory to initialize QdSemaphore" when the handle cannot be
    // made (the only failure, and only at start-up).
    explicit QdSemaphore(long initialCount);
    ~QdSemaphore();
    QdSemaphore(const QdSemaphore&) = delete;
    QdSemaphore& operator=(const QdSemaphore&) = delete;

    // Takes one unit, waiting as long as it takes.
    bool wait();
    // Gives back `count` units.
    bool release(long count = 1);

  private:
    std::unique_ptr<QdSemaphoreH> m_handle;
};
