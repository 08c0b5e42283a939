#pragma once
// Session messages (subsystem 9): the session layer's end-of-conversation and abort messages,
// which travel as XML as well as XDR, and the remote execution request with its reply.
#include "platform/msg/CNMessageBase.h"

namespace CNSession::tables {
using namespace platform::msg;

inline constexpr FieldDef kAbortFields[] = {
    {1, 1, 0, "status", FieldType::UInt32},
};
inline constexpr ClassDef kDisconnectClass{"CNSession", "Disconnect", 9, 258, 0x09000102, {}};
inline constexpr ClassDef kDisconnectReplyClass{"CNSession", "DisconnectReply", 9,
                                                514,         0x09000202,        {}};
inline constexpr ClassDef kAbortClass{"CNSession", "Abort", 9, 259, 0x09000103, kAbortFields};
inline constexpr ClassDef kAbortReplyClass{"CNSession", "AbortReply", 9,
                                           515,         0x09000203,   kAbortFields};

inline constexpr FieldDef kRemoteExecRequestFields[] = {
    {1, 1, 0, "command", FieldType::Text},
    {2, 2, 0, "arguments", FieldType::TextList},
    {9, 9, 0, "execFlags", FieldType::Int32},
};
inline constexpr ClassDef kRemoteExecRequestClass{"CNSession", "qdsRemoteExecRequest",  9, 900,
                                                  0,           kRemoteExecRequestFields};

inline constexpr FieldDef kRemoteExecReplyFields[] = {
    {2, 2, 0, "exitCode", FieldType::Int32},
    {3, 3, 0, "stdOut", FieldType::Text},
    {4, 4, 0, "stdErr", FieldType::Text},
};
inline constexpr ClassDef kRemoteExecReplyClass{"CNSession", "qdsRemoteExecReply",  9, 901,
                                                0x098F89D8,  kRemoteExecReplyFields};

inline constexpr const ClassDef* kSessionFamily[] = {
    &kDisconnectClass, &kDisconnectReplyClass,   &kAbortClass,
    &kAbortReplyClass, &kRemoteExecRequestClass, &kRemoteExecReplyClass,
};
}  // namespace CNSession::tables

namespace CNSession {

// End of conversation, and its answer form.
class Disconnect : public CNMessageOf<tables::kDisconnectClass> {
  public:
    using CNMessageOf::CNMessageOf;
};
class DisconnectReply : public CNMessageOf<tables::kDisconnectReplyClass> {
  public:
    using CNMessageOf::CNMessageOf;
};

// Abort, with the aborting side's status, and its second form.
class Abort : public CNMessageOf<tables::kAbortClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kStatus = FieldPosition(tables::kAbortFields, "status") };
};
class AbortReply : public CNMessageOf<tables::kAbortReplyClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kStatus = FieldPosition(tables::kAbortFields, "status") };
};

// A command to run on the remote machine: its path, its arguments and option flags (1).
class qdsRemoteExecRequest : public CNMessageOf<tables::kRemoteExecRequestClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kCommand = FieldPosition(tables::kRemoteExecRequestFields, "command"),
        kArguments = FieldPosition(tables::kRemoteExecRequestFields, "arguments"),
        kExecFlags = FieldPosition(tables::kRemoteExecRequestFields, "execFlags")
    };
};

// What the command gave: exit code, standard output and standard error.
class qdsRemoteExecReply : public CNMessageOf<tables::kRemoteExecReplyClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kExitCode = FieldPosition(tables::kRemoteExecReplyFields, "exitCode"),
        kStdOut = FieldPosition(tables::kRemoteExecReplyFields, "stdOut"),
        kStdErr = FieldPosition(tables::kRemoteExecReplyFields, "stdErr")
    };
};

}  // namespace CNSession
