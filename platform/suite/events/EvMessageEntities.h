// The entity record of an event message: four 32-bit values naming what the event is about (the
// event library's own; this system only zeroes and copies them).
#pragma once

#include <cstdint>

struct EvMessageEntities {
    int32_t m_entity[4] = {0, 0, 0, 0};

    void Clear() {
        for (auto& value : m_entity) value = 0;
    }
    friend bool operator==(const EvMessageEntities&, const EvMessageEntities&) = default;
};
