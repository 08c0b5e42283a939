#pragma once
// Update messages (subsystem 23) that start a job on a client: the remove-updates job request,
// which carries its options as job messages of subsystem 12, and the request and reply of a
// generic job, whose fields no client of this library reads or writes.
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/TMMsgJobOption.h"

namespace UpdatePatches::tables {
using namespace platform::msg;

inline constexpr FieldDef kRemoveUpdatesJobReqFields[] = {
    {1, 1, 0, "jobId", FieldType::Int64},
    {2, 2, 0, "updateOption", FieldType::Object, "TMMsg::UpdateOption"},
    // A point-in-time removal only: the low 32 bits of the time to go back to, as a signed value.
    {3, 3, 0, "retractTillTime", FieldType::Int32},
};
inline constexpr ClassDef kRemoveUpdatesJobReqClass{
    "UpdatePatches", "RemoveUpdatesJobReq", 23, 107, 0x17F042D7, kRemoveUpdatesJobReqFields};

// The generic job's messages exist under their pair and tag so that both ends can build and
// recognise them; they have no fields.
inline constexpr ClassDef kGenericJobReqClass{"UpdatePatches", "GenericJobReq", 23, 62, 0, {}};
inline constexpr ClassDef kGenericJobRespClass{"UpdatePatches", "GenericJobResp", 23, 2, 0, {}};

// Asks a client for its binary set (message (23, 952)) for a job of the given type; the client
// answers with an OSInfoResp.
inline constexpr FieldDef kOSInfoReqFields[] = {
    {1, 1, 0, "jobType", FieldType::Int32},
};
inline constexpr ClassDef kOSInfoReqClass{"UpdatePatches", "OSInfoReq", 23, 952, 0,
                                          kOSInfoReqFields};

inline constexpr const ClassDef* kJobRequestsFamily[] = {
    &kRemoveUpdatesJobReqClass,
    &kGenericJobReqClass,
    &kGenericJobRespClass,
    &kOSInfoReqClass,
};
}  // namespace UpdatePatches::tables

namespace UpdatePatches {

// Asks a client's patch library to remove updates (message (23, 107)); the client answers with a
// RemoveUpdatesJobStatus.
class RemoveUpdatesJobReq : public CNMessageOf<tables::kRemoveUpdatesJobReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kJobId = FieldPosition(tables::kRemoveUpdatesJobReqFields, "jobId"),
        kUpdateOption = FieldPosition(tables::kRemoveUpdatesJobReqFields, "updateOption"),
        kRetractTillTime = FieldPosition(tables::kRemoveUpdatesJobReqFields, "retractTillTime"),
    };
};

// The request of a generic job (message (23, 62)).
class GenericJobReq : public CNMessageOf<tables::kGenericJobReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
};

// The reply to a generic job request (message (23, 2)).
class GenericJobResp : public CNMessageOf<tables::kGenericJobRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
};

class OSInfoReq : public CNMessageOf<tables::kOSInfoReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kJobType = FieldPosition(tables::kOSInfoReqFields, "jobType") };
};

}  // namespace UpdatePatches
