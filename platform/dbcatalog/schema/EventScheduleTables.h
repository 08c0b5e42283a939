// The tables this layer keeps for the suite's event and job services: the events raised by the
// library (one row per info or major event) and the schedule of every job created through the job
// manager's task object. The job itself is a row of "JMJobInfo" (JobFamilies.h); the schedule
// table holds what that row cannot (the schedule pattern and the job options as message texts).
#pragma once

#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db::schema {

inline constexpr const char* kEventsTableName = "UpdEvents";
inline constexpr const char* kJobScheduleTableName = "UpdJobSchedule";

// severity: "Info" or "Major"; arguments: the event's arguments as an escaped list
// (platform/suite/EventTable.h); entity1..4: the event's entity record.
inline constexpr DBColumnDesc kUpdEventsColumns[] = {
    {"id", "b"},         {"eventTime", "x"}, {"messageId", "b"}, {"jobId", "b"},
    {"severity", "s16"}, {"flags", "i"},     {"arguments", "s"}, {"entity1", "i"},
    {"entity2", "i"},    {"entity3", "i"},   {"entity4", "i"},   {"processId", "i"}};
inline constexpr const char* kUpdEventsKeys[] = {"id"};
inline constexpr DBIndexDesc kUpdEventsIndexes[] = {{"jobId"}};
inline constexpr DBObjectDesc kUpdEventsTable{.name = kEventsTableName,
                                              .columns = kUpdEventsColumns,
                                              .keys = kUpdEventsKeys,
                                              .identityColumn = "id",
                                              .indexes = kUpdEventsIndexes};

// entities: the job's entity records as "a,b,c,d" groups separated by ';'.
inline constexpr DBColumnDesc kUpdJobScheduleColumns[] = {
    {"jobId", "b"},     {"taskType", "i"},   {"taskOption", "i"},
    {"entities", "s"},  {"pattern", "s"},    {"jobOptions", "s"},
    {"firstText", "s"}, {"secondText", "s"}, {"createTime", "x"}};
inline constexpr const char* kUpdJobScheduleKeys[] = {"jobId"};
inline constexpr DBObjectDesc kUpdJobScheduleTable{.name = kJobScheduleTableName,
                                                   .columns = kUpdJobScheduleColumns,
                                                   .keys = kUpdJobScheduleKeys,
                                                   .indexes = {}};

}  // namespace platform::db::schema
