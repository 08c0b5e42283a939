// Error codes of the session layer, in the suite's 0x090000NN range of session statuses.
// 0x09000022 is the status callers test for a connection lost while receiving.
#pragma once

namespace platform::net {

constexpr long QDS_E_NOT_CONNECTED = 0x09000021;    // no session, or it was ended
constexpr long QDS_E_CONNECTION_LOST = 0x09000022;  // the peer closed or the link broke
constexpr long QDS_E_TIMEOUT = 0x09000023;          // a deadline ran out
constexpr long QDS_E_PROTOCOL = 0x09000024;         // a frame broke the frame rules
constexpr long QDS_E_TLS = 0x09000025;              // handshake or certificate refused
constexpr long QDS_E_ATTACH_REFUSED = 0x09000026;   // no handler under the names asked for
constexpr long QDS_E_FILE_REFUSED = 0x09000027;     // the receiver refused or failed a push
constexpr long QDS_E_LOCAL_FILE = 0x09000028;       // a local file could not be read
constexpr long QDS_E_CONNECT = 0x09000029;          // the address could not be reached
constexpr long QDS_E_ARGUMENT = 0x0900002A;         // a caller passed something unusable
constexpr long QDS_E_ENCODING = 0x0900002B;         // a message could not be encoded or decoded
constexpr long QDS_E_CERTIFICATE = 0x0900002D;  // a certificate or key could not be made or read
constexpr long QDS_E_RESOURCES = 0x0900002E;    // out of memory or of another resource

// What a code above means, in the words of its comment ("the address could not be reached");
// nullptr for any other code.
constexpr const char* QdsErrorMeaning(long code) {
    switch (code) {
        case QDS_E_NOT_CONNECTED:
            return "no session, or it was ended";
        case QDS_E_CONNECTION_LOST:
            return "the peer closed or the link broke";
        case QDS_E_TIMEOUT:
            return "a deadline ran out";
        case QDS_E_PROTOCOL:
            return "a frame broke the frame rules";
        case QDS_E_TLS:
            return "handshake or certificate refused";
        case QDS_E_ATTACH_REFUSED:
            return "no handler under the names asked for";
        case QDS_E_FILE_REFUSED:
            return "the receiver refused or failed a push";
        case QDS_E_LOCAL_FILE:
            return "a local file could not be read";
        case QDS_E_CONNECT:
            return "the address could not be reached";
        case QDS_E_ARGUMENT:
            return "a caller passed something unusable";
        case QDS_E_ENCODING:
            return "a message could not be encoded or decoded";
        case QDS_E_CERTIFICATE:
            return "a certificate or key could not be made or read";
        case QDS_E_RESOURCES:
            return "out of memory or of another resource";
        default:
            return nullptr;
    }
}

}  // namespace platform::net
