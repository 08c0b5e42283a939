#pragma once
// qdsDatabuf_v2: the data buffer of one XDR message: a data pointer, a declared capacity and a
// valid length.
//
// Storage is either the buffer's own (Allocate, or the storage DecodeRecord makes) or external
// storage the caller attaches and keeps alive while it is attached; external storage is never
// freed by the buffer. A record decoded into the buffer owns its texts and arrays, and the buffer
// frees them (FreeRecord, Release, destruction). A valid length above the capacity is clamped to
// the capacity.
#include <cstddef>
#include <cstdint>
#include <vector>

class qdsDatabuf_v2 {
  public:
    qdsDatabuf_v2() = default;
    ~qdsDatabuf_v2();
    qdsDatabuf_v2(const qdsDatabuf_v2&) = delete;
    qdsDatabuf_v2& operator=(const qdsDatabuf_v2&) = delete;

    // Attaches caller-owned storage (released first: whatever the buffer held before).
    void AttachExternal(void* data, std::size_t capacity, std::size_t validLength);
    // Own zero-filled storage of capacity bytes; false when there is no memory.
    bool Allocate(std::size_t capacity);
    // Frees a decoded record's contents and own storage, detaches external storage.
    void Release();

    void* GetData() const { return m_data; }
    std::size_t GetCapacity() const { return m_capacity; }
    std::size_t GetValidLength() const { return m_validLength; }
    void SetValidLength(std::size_t length);
    bool OwnsStorage() const { return m_owned; }
    // Zero-fills the data over the valid length.
    void ZeroFill();

    // Encodes the record of that message type held at the data pointer (0 = QDSPStatus::Ok).
    int EncodeRecord(std::uint32_t messageType, std::vector<std::uint8_t>& bytes) const;
    // Decodes bytes as the record of that message type into the buffer: in place when the
    // attached storage is large enough, else into own storage. The valid length becomes the
    // record's size. On failure the buffer holds no record.
    int DecodeRecord(std::uint32_t messageType, const std::uint8_t* bytes, std::size_t size);
    // Frees the contents of a decoded record (storage stays); the type then reads 0.
    void FreeRecord();
    std::uint32_t GetRecordType() const { return m_recordType; }

    // The decoded (or written) record; null when the storage is too small for T.
    template <class T>
    T* Record() const {
        return m_data != nullptr && m_capacity >= sizeof(T) ? static_cast<T*>(m_data) : nullptr;
    }

  private:
    void* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_validLength = 0;
    bool m_owned = false;
    std::uint32_t m_recordType = 0;  // type of a decoded record whose contents the buffer owns
};
