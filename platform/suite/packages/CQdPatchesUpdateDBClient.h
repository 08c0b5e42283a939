// The patch database client of the suite, as far as this system uses it: the legacy package table
// of release-8.0 clients, which maps the component names those clients report to SIM package ids.
#pragma once

#include <cstddef>
#include <cstdint>

// One slot of the legacy package table: component name (null for an empty slot), legacy package
// id and SIM package id (0 where the component has no SIM package). A new slot is all zero. The
// suite's libraries share the record: its fields keep this order and these widths.
struct NameKey {
    const char* m_name = nullptr;
    int64_t m_legacyId = 0;
    int64_t m_simPackageId = 0;
};
static_assert(sizeof(NameKey) == 24 && offsetof(NameKey, m_name) == 0 &&
                  offsetof(NameKey, m_legacyId) == 8 && offsetof(NameKey, m_simPackageId) == 16,
              "NameKey: a text, then two 64-bit values");

class CQdPatchesUpdateDBClient {
  public:
    static constexpr int kPlatformListSize = 200;

    // The table: kPlatformListSize slots, 148 of them named. Slot 2 and slot 176 carry the same
    // name (SIM package ids 51 and 2003); slots 14 (SIM package 901) and 132 ("QDVtMWT", SIM
    // package 1101) have legacy id 1. The table is constant and outlives every client object.
    const NameKey* GetPlatformList() const;
};
