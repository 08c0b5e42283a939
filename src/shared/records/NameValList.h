// A list of name and value texts, in the order they were added: how the suite's install code hands
// the update library the packages it installed (name: the package, value: its update string).
#pragma once

#include <string>
#include <utility>
#include <vector>

class NameValList {
  public:
    void Add(std::string name, std::string value) {
        m_entries.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return m_entries; }
    std::size_t Count() const { return m_entries.size(); }

  private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};
