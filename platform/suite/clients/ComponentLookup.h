// Component lookups of the suite: a base holding one text, a component lookup with a preserve-PIT
// flag and a 64-bit value, and the lookup of a client group's update agent.
#pragma once

#include <cstdint>
#include <string>

class DBtran;

class AdaptersBase {
  public:
    AdaptersBase() = default;
    virtual ~AdaptersBase() = default;

  protected:
    std::string m_text;
};

class ComponentLookup : public AdaptersBase {
  public:
    ComponentLookup() = default;
    ~ComponentLookup() override = default;

    void setPreservePIT(bool preserve) { m_preservePIT = preserve; }
    bool getPreservePIT() const { return m_preservePIT; }

  protected:
    bool m_preservePIT = false;
    int64_t m_value = 0;
};

// The update agent of a client group: the APP_ComponentProp row of component type 8 (client
// group), that group and property 1300 (UPDATE AGENT ID), whose longVal is the agent id
// (PatchUpdateAgentInfo.id). Results: 0 success, 1000 a database error (logged).
class ClientGroupUpdateAgent : public ComponentLookup {
  public:
    static constexpr int kClientGroupComponent = 8;
    static constexpr int kUpdateAgentProperty = 1300;

    explicit ClientGroupUpdateAgent(unsigned long groupId) : m_groupId(groupId) {}
    ~ClientGroupUpdateAgent() override = default;

    // The group's agent id; 0 when the group names none.
    int getClientGroupUA(int& agentId, DBtran* tran = nullptr) const;
    // Stores the group's agent id (0: none).
    int setClientGroupUA(int agentId, DBtran* tran = nullptr) const;

  private:
    unsigned long m_groupId;
};
