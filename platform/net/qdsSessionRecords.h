// The session layer's request records: what callers fill before an attach or a file push, and
// the protocol header a receive can report. Plain records of fixed layout; the constructors zero
// every field. Texts are NUL-terminated within their arrays; the session layer never reads past
// an array's end, and refuses a text that fills its array without a terminator.
#pragma once

#include <cstdint>

// What a receive saw of the frame that carried the message.
struct qdsHostProtocolHeader {
    uint64_t frameKind = 0;      // 1 XDR, 2 XML (qdsDataFormat)
    uint64_t flags = 0;          // the frame's flags as sent
    uint64_t subsystem = 0;      // the sender's message subsystem
    uint64_t messageType = 0;    // message type or tag id
    uint64_t payloadLength = 0;  // bytes of the message as received (inflated)
    uint64_t reserved = 0;
};

// A file push: the file `fileName` of the caller's source folder goes into `destFolder` on the
// receiving side (a folder below the receiver's root).
struct qdsFilexferRequest {
    char fileName[1024] = {};
    char destFolder[1024] = {};
    uint64_t reserved0 = 0;
    uint32_t fileKind = 0;      // 1 plain file, 2 program or archive
    uint32_t reserved1 = 0;     // left zero by the push
    uint32_t transferMode = 0;  // 1 session push, 8 rsync (carried out as a session push)
    char userName[1024] = {};   // the user on the receiving machine, may be empty
    uint64_t jobId = 0;
    uint64_t reserved2 = 0;
    uint32_t reserved3 = 0;
};

// A file push with the receiving user's credentials. The password is never sent over the
// network and never logged: logging on as another user is not possible on this platform, so the
// receiver has no use for it.
struct qdsFilexferRequest80 {
    char fileName[1024] = {};
    char destFolder[1024] = {};
    uint64_t reserved0 = 0;
    uint32_t fileKind = 0;
    uint32_t reserved1 = 0;
    uint32_t transferMode = 0;  // always 1
    char userName[1024] = {};
    char password[1024] = {};
    uint64_t jobId = 0;
    uint64_t reserved2 = 0;
    uint32_t reserved3 = 0;
};

// An attach to a library entry on a remote machine.
struct qdsExecuteRemoteDllType {
    char libraryName[257] = {};  // "sLNPATCHUPDATECLIENT"
    char entryName[257] = {};    // "sLPUPDATEPATCHES"
    uint64_t reserved = 0;
};
