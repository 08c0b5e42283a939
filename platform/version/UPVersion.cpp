/*
 * Holds an update pack's number, transaction id and name, and writes the two numbers as text: 3
 * and 500 give "CU3_500".
 */
#include "platform/version/UPVersion.h"

_UPVersion::_UPVersion(int number, long long transactionId, const std::string& name)
    : m_number(number), m_transactionId(transactionId), m_name(name) {}

_UPVersion::_UPVersion(int number, long long transactionId, const char* name)
    : m_number(number), m_transactionId(transactionId), m_name(name ? name : "") {}

std::string _UPVersion::ToStr() const {
    return "CU" + std::to_string(m_number) + "_" + std::to_string(m_transactionId);
}
