#include "host/console/JobStateNames.h"

namespace host {
namespace {

struct StateName {
    int64_t id;
    const char* name;
    bool final;
    bool succeeded;
};

constexpr StateName kStates[] = {
    {0x44000051, "updates installed", true, true},
    {0x44000052, "install failed", true, false},
    {0x44000073, "remove updates failed", true, false},
    {0x44000074, "remove updates: no answer from the client", true, false},
    {0x4400006F, "client not reachable", true, false},
    {0x440001EE, "exchange with the client failed", true, false},
    {0x44000191, "out of memory", true, false},
    {0x440000AB, "uninstall timed out", true, false},
    {0x440000D3, "remove updates launched", false, true},
    {0x440000D8, "uninstall failed", true, false},
    {0x440000D9, "uninstall done", true, true},
    {0x440000DB, "nothing to uninstall", true, true},
    {0x440000E0, "client library not attached", true, false},
    {0x4400010E, "uninstall started", false, true},
    {0x4400012F, "package uninstalled", false, true},
    {0x44000198, "uninstall done, reboot needed", true, true},
};

}  // namespace

std::string JobStateName(int64_t messageId, int64_t jobStatus) {
    for (const StateName& s : kStates)
        if (s.id == messageId)
            return s.name;
    if (jobStatus == 4003)
        return "uninstalled on the client, reboot needed";
    if (jobStatus == 4013)
        return "uninstalled on the client";
    return "";
}

bool JobStateIsFinal(int64_t messageId, bool& succeeded) {
    for (const StateName& s : kStates)
        if (s.id == messageId) {
            succeeded = s.succeeded;
            return s.final;
        }
    return false;
}

}  // namespace host
