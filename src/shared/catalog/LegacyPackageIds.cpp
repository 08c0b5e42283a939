/*
 * Turns a component name into its SIM package id by scanning the legacy table in slot order,
 * trying the one name outside the table last.
 */
#include "src/shared/catalog/LegacyPackageIds.h"

#include <strings.h>

#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"

namespace upd::catalog {

int LegacyPackageId(const std::string& name) {
    if (name.empty())
        return 0;
    const NameKey* table = CQdPatchesUpdateDBClient().GetPlatformList();
    for (int slot = 0; slot < CQdPatchesUpdateDBClient::kPlatformListSize; ++slot) {
        // A slot may have no name, and strcasecmp must not be given null.
        if (table[slot].m_name != nullptr && strcasecmp(table[slot].m_name, name.c_str()) == 0)
            return static_cast<int>(table[slot].m_simPackageId);
    }
    return strcasecmp(name.c_str(), kLegacyNwfsName) == 0 ? kLegacyNwfsPackageId : 0;
}

}  // namespace upd::catalog
