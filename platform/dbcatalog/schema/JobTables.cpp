// The job manager's tables, job statuses, the localized event messages, the events raised and
// the schedules of created jobs. The tables with a binding family are described in
// JobFamilies.h, the events and schedules in EventScheduleTables.h.
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/EventScheduleTables.h"
#include "platform/dbcatalog/schema/JobFamilies.h"

namespace platform::db::schema {
namespace {

// One row per job and client: the status a job reported for the client and the client's state in
// the job (QDManageDBForJM.h).
constexpr DBColumnDesc kUpdateStatus[] = {
    {"jobId", "b"},          {"clientId", "i"},   {"clientName", "s", 0, 0, DBColumnNoCase},
    {"jobStatus", "i"},      {"messageId", "b"},  {"trelloxId", "i"},
    {"lastUpdateTime", "x"}, {"clientState", "i"}};
constexpr const char* kJobClientKeys[] = {"jobId", "clientId"};
constexpr DBObjectDesc kUpdateStatusTable{.name = "JMZulmarinUpdateStatus",
                                          .columns = kUpdateStatus,
                                          .keys = kJobClientKeys,
                                          .indexes = {}};

// The remote cache chosen for a client within a job.
constexpr DBColumnDesc kRemoteCacheClient[] = {
    {"jobId", "b"}, {"trelloxId", "i"}, {"clientId", "i"}, {"cacheClientId", "i"}};
constexpr DBObjectDesc kRemoteCacheClientTable{.name = "JMRemoteCacheClient",
                                               .columns = kRemoteCacheClient,
                                               .keys = kJobClientKeys,
                                               .indexes = {}};

}  // namespace

std::vector<const DBObjectDesc*> JobTables() {
    return {&kJMJobInfo.object,          &kPatchClientStatus.object,
            &kJMFailureReasonMsg.object, &kJMFailureReasonMsgParam.object,
            &kEvLocaleMsgs.object,       &kUpdateStatusTable,
            &kRemoteCacheClientTable,    &kUpdEventsTable,
            &kUpdJobScheduleTable};
}

}  // namespace platform::db::schema
