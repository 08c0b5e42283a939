// A pointer to an object that is either the holder's own or a caller's.
//
// An own object (Own) was made for the holder: it is destroyed when the holder lets it go (Borrow,
// Own, Reset) or is destroyed itself. A borrowed object (Borrow) stays the caller's: the holder
// never destroys it, and the caller keeps it alive while it is held. The update server holds its
// session and its XML send message this way: one handed in by a caller is borrowed, one the server
// made itself is its own.
#pragma once

#include <memory>

namespace upd::server {

template <class T>
class OwnedOrBorrowed {
  public:
    OwnedOrBorrowed() = default;
    explicit OwnedOrBorrowed(T* borrowed) : m_object(borrowed) {}
    OwnedOrBorrowed(const OwnedOrBorrowed&) = delete;
    OwnedOrBorrowed& operator=(const OwnedOrBorrowed&) = delete;

    // Holds the caller's `object` (null: nothing). An own object held until now is destroyed
    // first, so `object` must not be it.
    void Borrow(T* object) {
        m_owned.reset();
        m_object = object;
    }
    // Holds `object` as its own (null: nothing). An own object held until now is destroyed.
    void Own(std::unique_ptr<T> object) {
        m_owned = std::move(object);
        m_object = m_owned.get();
    }
    // Holds nothing; an own object is destroyed.
    void Reset() { Borrow(nullptr); }

    T* get() const { return m_object; }
    // Whether the object held is the holder's own.
    bool owns() const { return m_owned != nullptr; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    // Reads as the plain pointer it stands for: compared with null, handed to a function.
    operator T*() const { return m_object; }

  private:
    std::unique_ptr<T> m_owned;
    T* m_object = nullptr;
};

}  // namespace upd::server
