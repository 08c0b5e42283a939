// The library's process-wide locks: a re-entrant critical section over the platform's handle, and
// the scoped lock through which every one of them is taken for the length of a scope.
#pragma once

#include <memory>

class QdCriticalSectionH;

class QdCriticalSection {
  public:
    // Creates the platform handle; throws the text "Not enough memory to initialize
    // QdCriticalSection" when it cannot be made (the only failure, and only at start-up).
    QdCriticalSection();
    ~QdCriticalSection();
    QdCriticalSection(const QdCriticalSection&) = delete;
    QdCriticalSection& operator=(const QdCriticalSection&) = delete;

    // Enters the section: with wait true blocks until it is free, else enters only when it is
    // free at once. The holder may enter again. True when the caller now holds it.
    bool enter(bool wait = true);
    // Leaves once; false when the calling thread does not hold the section.
    bool leave();

  private:
    std::unique_ptr<QdCriticalSectionH> m_handle;
};

// Holds a critical section from construction to destruction. A null section makes it do
// nothing. The section must outlive the lock.
class QdCriticalSectionLock {
  public:
    explicit QdCriticalSectionLock(QdCriticalSection* section);
    ~QdCriticalSectionLock();
    QdCriticalSectionLock(const QdCriticalSectionLock&) = delete;
    QdCriticalSectionLock& operator=(const QdCriticalSectionLock&) = delete;

  private:
    QdCriticalSection* m_section;
};
