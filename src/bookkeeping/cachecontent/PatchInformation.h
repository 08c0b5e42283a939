// The facts of one update (name, number, alias, packages, reboot packages, space need) as the
// PatchInformation message that the database is handed, built from the update's INI record.
#pragma once

#include <string>

#include "platform/base/Export.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "src/shared/records/INIInfoForPatch.h"

// Fills `info` from the record: the name, the update number (the decimal number after the last
// "_" of the name; 0 when no digit follows it), the alias, `spText` ("0" for an update that is no
// part of a service pack), the packages, reboot packages, space needed, jar flag and flags.
// False when the name has no "_": then only the name is set. Does not log.
UPD_EXPORT bool GetPatchInformationFromINIInfo(const INIInfoForPatch& record,
                                               UpdatePatches::PatchInformation& info,
                                               const std::string& spText);
