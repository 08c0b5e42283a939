// The install job's password in its stored job options: encrypted when the options are stored,
// decrypted when the job reads them back.
#include "src/jobs/InstallJobPassword.h"

#include <string.h>

#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/suite/password/QDPassword.h"
#include "src/db/StoredPassword.h"

namespace upd::jobs {
namespace {

constexpr const char* kTag = "ReadInstallJobOptions";
// The table whose rows keep the job options; StoredPassword's log lines name it.
constexpr const char* kFamily = "UpdJobSchedule";
// The longest stored form accepted: far above any password a client takes, small enough that a
// runaway text is refused rather than stored.
constexpr std::size_t kStoredRoom = 4096;
constexpr int kClearText = 0;

void Wipe(std::string& text) {
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}

CNMessageBase* Inner(CNMessageBase* message, int position) {
    if (message == nullptr || !message->isSet(position))
        return nullptr;
    return message->GetObject(position);
}

// The client credentials of the options, null when they carry none.
CNMessageBase* Credentials(TMMsg::JobOption& options) {
    CNMessageBase* set = Inner(&options, TMMsg::JobOption::kOptions);
    CNMessageBase* install = Inner(set, TMMsg::JobOptionSet::kClientInstallOption);
    return Inner(install, TMMsg::ClientInstallOption::kClientAuth);
}

// The password the credentials carry and its encryption type; false when there is none.
bool PasswordOf(const CNMessageBase* credentials, std::string& password, int& type) {
    return credentials != nullptr && credentials->isSet(TMMsg::ClientAuthentication::kPassword) &&
           credentials->GetPString(TMMsg::ClientAuthentication::kPassword, password, &type);
}

// The clear text of a stored password; false when it does not decrypt (logged by
// RevealPassword). A text of the stored type that is not in the stored form was altered.
bool Decrypt(const std::string& stored, std::string& clear) {
    if (!upd::db::IsStoredPassword(stored.c_str()))
        return false;
    // The clear text is shorter than its stored form.
    std::vector<char> field(stored.begin(), stored.end());
    field.push_back('\0');
    const bool ok = upd::db::RevealPassword(kFamily, field.data(), field.size());
    if (ok)
        clear.assign(field.data());
    ::explicit_bzero(field.data(), field.size());
    return ok;
}

}  // namespace

bool ConcealInstallJobPassword(TMMsg::JobOption& options, std::string& error) {
    CNMessageBase* credentials = Credentials(options);
    std::string given;
    int type = kClearText;
    if (!PasswordOf(credentials, given, type) || given.empty())
        return true;
    if (type == QDPassword::kStoredEncryptionType) {
        // Kept only when it is this instance's stored form: anything else would be stored as
        // given, and the job would fail (or send it as the password) when it reads it back.
        std::string clear;
        const bool ours = Decrypt(given, clear);
        Wipe(clear);
        Wipe(given);
        if (!ours)
            error =
                "The password is marked as encrypted but is not one this instance's password key "
                "encrypted";
        return ours;
    }
    if (type != kClearText) {
        // Another form (a text blanked before it was logged, or an encoding this server does not
        // know) cannot be turned into the stored form: storing it would keep it as given.
        Wipe(given);
        error = "The password is given with the encryption type " + std::to_string(type) +
                ", which cannot be stored; give it in the clear (type 0)";
        return false;
    }
    std::string stored;
    const bool ok = upd::db::ConcealPassword(kFamily, given.c_str(), kStoredRoom, &stored);
    Wipe(given);
    if (!ok) {
        error = "The password cannot be stored encrypted";
        return false;
    }
    credentials->SetPString(TMMsg::ClientAuthentication::kPassword, stored,
                            QDPassword::kStoredEncryptionType);
    return true;
}

bool ReadInstallJobOptions(long long jobId, const std::string& storedOptions,
                           TMMsg::JobOption& options, EvDebug& log) {
    options = TMMsg::JobOption();
    const int decoded = options.unserialize(storedOptions);
    if (decoded != 0) {
        log.DebugLvl(kTag, 0, static_cast<long>(jobId),
                     "The stored options of software install job [%lld] cannot be read (error "
                     "[%d]); the job fails.",
                     jobId, decoded);
        options = TMMsg::JobOption();
        return false;
    }
    CNMessageBase* credentials = Credentials(options);
    std::string stored;
    int type = kClearText;
    // A password stored in the clear (an older row) or given in another form goes on as it is.
    if (!PasswordOf(credentials, stored, type) || type != QDPassword::kStoredEncryptionType)
        return true;
    std::string clear;
    if (!Decrypt(stored, clear)) {
        log.DebugLvl(kTag, 0, static_cast<long>(jobId),
                     "The stored password of software install job [%lld] cannot be decrypted "
                     "with this instance's password key; the job fails.",
                     jobId);
        options = TMMsg::JobOption();
        return false;
    }
    credentials->SetPString(TMMsg::ClientAuthentication::kPassword, clear, kClearText);
    Wipe(clear);
    return true;
}

}  // namespace upd::jobs
