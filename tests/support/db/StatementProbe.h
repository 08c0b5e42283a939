// A view of the protected members a binding's constructor fills.
#pragma once

#include <string>

namespace dbbind {

template <class Statement>
class Probe : public Statement {
  public:
    using Statement::Statement;
    const char* defVersion() const { return this->m_defVersion; }
    const std::string& serialName() const { return this->m_serialColName; }
    void* serialAddress() const { return this->m_serialColAddr; }
    const char* option() const { return this->m_option; }
};

}  // namespace dbbind
