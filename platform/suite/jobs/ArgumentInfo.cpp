/*
 * Keeps an ordered list of typed arguments and renders it as texts. Each AddArgument overload
 * accepts a single kind and refuses the other before it touches the list, so an argument's kind
 * tells which of its two value fields is filled.
 */
#include "platform/suite/jobs/ArgumentInfo.h"

#include "platform/log/EvDebug.h"

namespace {

bool WrongKind(int kind, const char* expected) {
    // Returns false in every case so that the callers can log and refuse in one statement, as for
    // ARG_INT given with a text.
    EvDebug log;
    log.Debug("ArgumentInfo::AddArgument", "Argument kind [%d] does not fit a %s value", kind,
              expected);
    return false;
}

}  // namespace

bool ArgumentInfo::AddArgument(int kind, long long value) {
    if (kind != ARG_INT)
        return WrongKind(kind, "integer");
    Argument argument;
    argument.kind = ARG_INT;
    argument.number = value;
    m_arguments.push_back(std::move(argument));
    return true;
}

bool ArgumentInfo::AddArgument(int kind, const char* value) {
    if (kind != ARG_STRING)
        return WrongKind(kind, "text");
    Argument argument;
    argument.kind = ARG_STRING;
    argument.text = value != nullptr ? value : "";
    m_arguments.push_back(std::move(argument));
    return true;
}

void ArgumentInfo::CopyArguments(const ArgumentInfo& other) {
    if (&other != this)
        m_arguments = other.m_arguments;
}

std::vector<std::string> ArgumentInfo::GetArgumentTexts() const {
    std::vector<std::string> texts;
    texts.reserve(m_arguments.size());
    for (const auto& argument : m_arguments)
        texts.push_back(argument.kind == ARG_INT ? std::to_string(argument.number) : argument.text);
    return texts;
}
