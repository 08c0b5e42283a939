// The input file of a Unix client's uninstall: the client's set-up description, written on the
// central server under "<installation>/Deployment/Uninstall" and copied to the client.
#pragma once

#include <string>

namespace upd::jobs {

// "<client name>-input.xml": the client name of the mangled host name (the whole host name when
// it names none), with / : * ? " < > | % each replaced by "_".
std::string UninstallInputFileName(const std::string& hostName);

// Writes `text` as `name` in `folder`, replacing a file of that name. The folder is made with its
// missing parents and kept private to this user (0700; a folder that is a symbolic link or
// belongs to another user is refused), and the file is created afresh (O_EXCL, O_NOFOLLOW, 0600),
// so that no one else can read it, and no link planted in its place redirects the write. False
// with the reason in `why`.
bool WriteUninstallInputFile(const std::string& folder, const std::string& name,
                             const std::string& text, std::string& why);

}  // namespace upd::jobs
