// Binds a log file instance to the calling thread for as long as the object lives: loggers bound
// to no instance then write to it. Bindings nest; the destructor restores the previous one. The
// object must be destroyed on the thread that made it.
#pragma once

class EvDebugFileInstance;

class ThLvlEvDebugFileInstance {
  public:
    ThLvlEvDebugFileInstance();  // binds nothing until Set
    explicit ThLvlEvDebugFileInstance(EvDebugFileInstance* inst);
    ~ThLvlEvDebugFileInstance();
    ThLvlEvDebugFileInstance(const ThLvlEvDebugFileInstance&) = delete;
    ThLvlEvDebugFileInstance& operator=(const ThLvlEvDebugFileInstance&) = delete;

    // Binds the instance (null unbinds) to the calling thread.
    void Set(EvDebugFileInstance* inst);

    // The instance bound to the calling thread, or null.
    static EvDebugFileInstance* GetThreadInstance();
    // Whether the calling thread has a log of its own: a bound instance with an open log.
    static bool IsThreadInitialized();

  private:
    EvDebugFileInstance* m_previous;
    bool m_set = false;
};
