// Which instance a database belongs to. Several homes may share one PostgreSQL database (several
// machines of one central server), but only as one instance: the same CA, so that every home's
// certificates are trusted by the others, and the same password key, so that a password one home
// stored can be read by all. The database records both when it is first initialised:
//   "Instance CA Fingerprint"  the SHA-256 of the instance CA's certificate, in hex;
//   "Instance Key Check"       a known text stored through the password key (QDPassword), which
//                              only the same key decrypts.
// (global parameters, src/db/operator/HomeInitRows.h). init refuses to make a second CA or key for
// a database that records another instance's, and names the fix: copy that instance's certs/
// folder into the home.
#pragma once

#include <string>

#include "host/init/InitSteps.h"

namespace host {

// Before the home gets a CA or a key of its own: when the database already records an instance,
// the home must hold that instance's CA and key. A database that does not exist yet, holds no
// schema or records no instance passes.
bool CheckDatabaseInstance(const InitContext& ctx);

// The values the home's own CA and key give the two rows; false (with the reason in `ctx.err`)
// when the CA's certificate cannot be read or the key cannot encrypt.
bool HomeInstanceMarks(const InitContext& ctx, std::string* caFingerprint, std::string* keyCheck);

}  // namespace host
