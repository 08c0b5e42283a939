/*
 * Builds a console response record from the event id, browser id and client name and passes it to
 * RecordEvent with the default logger and job id 0.
 */
#include "platform/suite/events/EvXRV.h"

#include "platform/suite/events/EventRecord.h"

bool EvXRV::sendSCMResponse(long eventId, long browserId, const char* clientName) {
    platform::suite::EventRecord event;
    event.kind = platform::suite::EventRecord::CONSOLE_RESPONSE;
    event.messageId = eventId;
    event.browserId = browserId;
    event.clientName = clientName != nullptr ? clientName : "";
    return platform::suite::RecordEvent(event);
}
