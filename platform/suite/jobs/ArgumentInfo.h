// The argument list of an event message: the values that fill the placeholders of the message's
// text, in order. Each argument has a kind: ARG_INT (5) for integers, ARG_STRING (11) for texts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ArgumentInfo {
  public:
    enum ArgumentKind { ARG_INT = 5, ARG_STRING = 11 };

    struct Argument {
        int kind = ARG_STRING;
        long long number = 0;  // ARG_INT
        std::string text;      // ARG_STRING
    };

    ArgumentInfo() = default;
    ArgumentInfo(const ArgumentInfo&) = default;
    ArgumentInfo& operator=(const ArgumentInfo&) = default;
    virtual ~ArgumentInfo() = default;

    void Clear() { m_arguments.clear(); }
    // Appends an integer (kind must be ARG_INT) or a text (kind must be ARG_STRING; null is
    // taken as ""). False, logged, and nothing appended when the kind does not fit the value.
    bool AddArgument(int kind, long long value);
    bool AddArgument(int kind, const char* value);
    bool AddArgument(int kind, const std::string& value) {
        return AddArgument(kind, value.c_str());
    }
    // Replaces this list's arguments by copies of the other's.
    void CopyArguments(const ArgumentInfo& other);

    size_t GetArgumentCount() const { return m_arguments.size(); }
    const std::vector<Argument>& GetArguments() const { return m_arguments; }
    // Each argument as text (integers in decimal), in order.
    std::vector<std::string> GetArgumentTexts() const;

  private:
    std::vector<Argument> m_arguments;
};
