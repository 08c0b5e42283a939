// The named mutex of one client ("<id>_lock"), which every process of the instance reaches by the
// same name. The update server holds it around the refresh of a client's version strings.
#pragma once

#include <functional>

class FXNamedMutex;

// Creates the client's mutex and tries to lock it for up to 120 seconds (platform clock). The
// locked mutex, owned by the caller (hand it to releaseMutex); null (logged) when it could not be
// made or was not obtained in time, and the guarded work must then not be done.
FXNamedMutex* checkAndCreateMutex(long long id);
// The same for a caller that holds something others wait for: when the mutex is held elsewhere,
// `beforeWait` runs before the wait and `afterWait` after it (whether or not it was obtained), so
// that the caller can give that up for the time it waits.
FXNamedMutex* checkAndCreateMutex(long long id, const std::function<void()>& beforeWait,
                                  const std::function<void()>& afterWait);
// Unlocks and deletes the mutex when it is not null. Always true.
bool releaseMutex(FXNamedMutex* mutex, long long id);
