// The named mutex of one client ("<id>_lock"), which every process of the instance reaches by the
// same name. The update server holds it around the refresh of a client's version strings.
#pragma once

class FXNamedMutex;

// Creates the client's mutex and tries to lock it for up to 120 seconds (platform clock). The
// locked mutex, owned by the caller (hand it to releaseMutex); null (logged) when it could not be
// made or was not obtained in time, and the guarded work must then not be done.
FXNamedMutex* checkAndCreateMutex(long long id);
// Unlocks and deletes the mutex when it is not null. Always true.
bool releaseMutex(FXNamedMutex* mutex, long long id);
