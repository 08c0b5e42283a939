// The password of a software install job's credentials, as its job options keep it in the job's
// schedule row: stored encrypted (QDPassword's stored form, encryption type
// QDPassword::kStoredEncryptionType), never in the clear, and given back in the clear (type 0)
// only to the job that sends it to the client. Neither form is ever logged.
#pragma once

#include <string>

#include "platform/msg/classes/TMMsgJobOption.h"

class EvDebug;

namespace upd::jobs {

// Puts a password that the options' client credentials carry in the clear (type 0) into its
// stored form. Options without credentials, an empty password and a password already in this
// instance's stored form are left as they are. False, with the reason in `error` (never the
// password), when the password cannot be encrypted (no usable password key), is marked as stored
// but does not decrypt with this instance's key, or comes in any other form (which could only be
// stored as given): the options must not be stored then.
bool ConcealInstallJobPassword(TMMsg::JobOption& options, std::string& error);

// A software install job's options read back from the text its schedule row holds, with the
// credentials' password handed on as the launch was given it: in the clear, type 0. A row written
// while the password was still stored in the clear reads as it is. False, with a logged error that
// names the job (never the password), when the text is not job options or the stored password
// does not decrypt with this instance's key (altered, cut short, another instance's): the job
// must fail then rather than send a wrong password.
bool ReadInstallJobOptions(long long jobId, const std::string& storedOptions,
                           TMMsg::JobOption& options, EvDebug& log);

}  // namespace upd::jobs
