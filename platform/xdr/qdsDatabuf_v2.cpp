/*
 * Holds one message's data and converts records to and from encoded bytes through the QDSP codec
 * functions. Allocating or attaching storage first releases what was held, and decoding first
 * frees the previous record. Two separate marks drive cleanup: m_owned covers the storage block, a
 * nonzero m_recordType the contents of a decoded record.
 */
#include "platform/xdr/qdsDatabuf_v2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/xdr/QDSPCodec.h"
#include "platform/xdr/XdrLog.h"

qdsDatabuf_v2::~qdsDatabuf_v2() {
    Release();
}

void qdsDatabuf_v2::Release() {
    // Must run while m_data is still set, because the record's contents are reached through it.
    FreeRecord();
    if (m_owned) {
        std::free(m_data);
    }
    m_data = nullptr;
    m_capacity = 0;
    m_validLength = 0;
    m_owned = false;
}

void qdsDatabuf_v2::AttachExternal(void* data, std::size_t capacity, std::size_t validLength) {
    Release();
    m_data = data;
    // Null data forces capacity 0, so the clamp in SetValidLength then gives valid length 0 too.
    m_capacity = data != nullptr ? capacity : 0;
    SetValidLength(validLength);
}

bool qdsDatabuf_v2::Allocate(std::size_t capacity) {
    Release();
    // calloc may return null for zero bytes, which would look like a failure, so capacity 0 still
    // requests one byte.
    void* memory = std::calloc(std::max<std::size_t>(capacity, 1), 1);
    if (memory == nullptr) {
        platform::xdr::LogXdrError("qdsDatabuf_v2::Allocate", "No memory for %zu bytes", capacity);
        return false;
    }
    m_data = memory;
    m_capacity = capacity;
    m_validLength = 0;
    m_owned = true;
    return true;
}

void qdsDatabuf_v2::SetValidLength(std::size_t length) {
    m_validLength = std::min(length, m_capacity);
}

void qdsDatabuf_v2::ZeroFill() {
    if (m_data != nullptr) {
        std::memset(m_data, 0, m_validLength);
    }
}

int qdsDatabuf_v2::EncodeRecord(std::uint32_t messageType, std::vector<std::uint8_t>& bytes) const {
    const QDSPRecordInfo* info = QDSP_FindRecord(messageType);
    if (info != nullptr && (m_data == nullptr || m_capacity < info->size)) {
        platform::xdr::LogXdrError("qdsDatabuf_v2::EncodeRecord", "Buffer of %zu bytes holds no %s",
                                   m_capacity, info->name);
        return QDSPStatus::Unencodable;
    }
    return QDSP_EncodeRecord(messageType, m_data, bytes);
}

int qdsDatabuf_v2::DecodeRecord(std::uint32_t messageType, const std::uint8_t* bytes,
                                std::size_t size) {
    FreeRecord();
    const QDSPRecordInfo* info = QDSP_FindRecord(messageType);
    if (info == nullptr) {
        return QDSP_DecodeRecord(messageType, bytes, size, nullptr);  // logs the unknown type
    }
    // With 16 bytes attached and a 40-byte record, Allocate detaches the caller's storage and
    // decoding goes into own memory.
    if (m_data == nullptr || m_capacity < info->size) {
        if (!Allocate(info->size)) {
            return QDSPStatus::Malformed;
        }
    }
    std::memset(m_data, 0, info->size);
    int status = QDSP_DecodeRecord(messageType, bytes, size, m_data);
    if (status == QDSPStatus::Ok) {
        // Set only on success, so FreeRecord never walks a record that failed to decode.
        m_recordType = messageType;
        SetValidLength(info->size);
    }
    return status;
}

void qdsDatabuf_v2::FreeRecord() {
    if (m_recordType != 0 && m_data != nullptr) {
        QDSP_FreeRecord(m_recordType, m_data);
    }
    m_recordType = 0;
}
