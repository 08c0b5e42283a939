// The tables through which incoming requests reach their handlers, and the dispatcher step that
// the network entry shares with the exported XML dispatcher.
//
// How to add a handler: give its row in kXdrRequestHandlers (RemoteSPUpdateMessageHandler.cpp) or
// kXmlRequestHandlers (LocalAUJobReqHandler.cpp) the function that calls the server's member. A
// row whose handler is null belongs to work this build does not hold yet: an XDR request of that
// type is logged as not processed and fails; an XML request of that tag is logged and ignored like
// a tag without a row.
#pragma once

#include <cstdint>
#include <span>

class CQdNetwork;
class CQDPatchesUpdateDBServer;
class qdsDatabuf_v2;

namespace upd::requests {

// Serves one received XDR request on the server; the received record is in `request`.
using XdrRequestHandler = bool (*)(CQDPatchesUpdateDBServer& server, qdsDatabuf_v2& request);
struct XdrRequestRow {
    uint32_t type;
    const char* name;
    XdrRequestHandler handler;
};

// Serves the XML request held by the server (m_xmlRequest) and sends its reply.
using XmlRequestHandler = bool (*)(CQDPatchesUpdateDBServer& server);
struct XmlRequestRow {
    uint32_t tag;
    const char* name;
    XmlRequestHandler handler;
};

// Every row of each table, in table order (README.md's request table is checked against them).
std::span<const XdrRequestRow> XdrRequestRows();
std::span<const XmlRequestRow> XmlRequestRows();

// The handler of an XDR request type, or null; `known` tells whether the type has a row.
XdrRequestHandler FindXdrRequestHandler(uint32_t type, bool& known);
// The row of an XML request tag, or null.
const XmlRequestRow* FindXmlRequestRow(uint32_t tag);

// One XML request, as LocalAUJobReqHandler serves it. `received` tells whether a message was
// taken off the session; when it is false and the session is still good, the message that made
// the caller dispatch is still waiting there.
bool DispatchXmlRequest(CQdNetwork* network, uint64_t jobId, bool& received);

}  // namespace upd::requests
