// What the next frame of a session carries, as PeekDataFormat reports it. The values are the
// frame kinds of the wire; callers test for qdsDataFormatXML (2).
#pragma once

enum qdsDataFormat {
    qdsDataFormatNone = 0,    // nothing could be read
    qdsDataFormatXDR = 1,     // an XDR message (or a control message sent as XDR)
    qdsDataFormatXML = 2,     // an XML message (or a control message sent as XML)
    qdsDataFormatAttach = 3,  // an attach request (only ever first on a session)
    qdsDataFormatFile = 4,    // a file push
    qdsDataFormatStatus = 5,  // a status answer
};
