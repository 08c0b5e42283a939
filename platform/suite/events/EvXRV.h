// Answers to the management console: the console that asked for an operation on a client (its
// browser id) is told the event that ended it. Answers are logged and stored as events of kind
// CONSOLE_RESPONSE (platform/suite/EventRecord.h).
#pragma once

class EvXRV {
  public:
    // True when the answer was stored. A null client name counts as "".
    static bool sendSCMResponse(long eventId, long browserId, const char* clientName);
};
