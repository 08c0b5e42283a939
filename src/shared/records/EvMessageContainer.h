// An event message of the suite: its id (of the form 0x44xxxxxx, the text lives in the database's
// message table), a second value, its arguments in order, and four entity values. The container
// is its own argument list. A plain value; copies are independent.
#pragma once

#include <cstdint>
#include <string>

#include "platform/suite/events/EvMessageEntities.h"
#include "platform/suite/jobs/ArgumentInfo.h"

class EvMessageContainer : public ArgumentInfo {
  public:
    EvMessageContainer() { Clear(); }
    explicit EvMessageContainer(int32_t messageId) {
        Clear();
        SetMessageID(messageId, true);
    }
    EvMessageContainer(const EvMessageContainer& other) : ArgumentInfo() { *this = other; }
    EvMessageContainer& operator=(const EvMessageContainer& other) {
        if (this != &other) {
            Clear();
            m_messageId = other.m_messageId;
            m_value2 = other.m_value2;
            ArgumentInfo::operator=(other);
            m_entities = other.m_entities;
        }
        return *this;
    }
    ~EvMessageContainer() override = default;

    // No arguments, id and second value 0, entity values 0.
    void Clear() {
        ArgumentInfo::Clear();
        m_messageId = 0;
        m_value2 = 0;
        m_entities.Clear();
    }
    // Stores the id; with `clearArguments` the arguments of the previous message go.
    void SetMessageID(int32_t messageId, bool clearArguments) {
        m_messageId = messageId;
        if (clearArguments) {
            ArgumentInfo::Clear();
        }
    }
    int32_t GetMessageID() const { return m_messageId; }
    // Replaces the arguments by copies of the given list's.
    void SetArguments(const ArgumentInfo& arguments) { CopyArguments(arguments); }

    // Appends an integer argument (kind 5) or a text argument (kind 11; null counts as "").
    EvMessageContainer& operator<<(int value) {
        AddArgument(ARG_INT, static_cast<long long>(value));
        return *this;
    }
    EvMessageContainer& operator<<(const char* text) {
        AddArgument(ARG_STRING, text);
        return *this;
    }
    EvMessageContainer& operator<<(const std::string& text) {
        AddArgument(ARG_STRING, text);
        return *this;
    }

    int32_t GetValue2() const { return m_value2; }
    void SetValue2(int32_t value) { m_value2 = value; }
    const EvMessageEntities& GetEntities() const { return m_entities; }
    EvMessageEntities& GetEntities() { return m_entities; }

  private:
    int32_t m_messageId = 0;
    int32_t m_value2 = 0;
    EvMessageEntities m_entities;
};
