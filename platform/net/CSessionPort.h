// The ports of a machine's session service: the one to attach to and an alternate one.
#pragma once

#include <cstdint>

class CSessionPort {
  public:
    CSessionPort() = default;
    CSessionPort(uint16_t port, uint16_t altPort) : m_port(port), m_altPort(altPort) {}

    uint16_t GetPort() const { return m_port; }
    uint16_t GetAltPort() const { return m_altPort; }
    void SetPort(uint16_t port) { m_port = port; }
    void SetAltPort(uint16_t port) { m_altPort = port; }

  private:
    uint16_t m_port = 0;
    uint16_t m_altPort = 0;
};
