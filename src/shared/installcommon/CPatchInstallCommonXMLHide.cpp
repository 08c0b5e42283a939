// Masking of a job option's XML before it is logged.
#include <cstdint>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

// Blanks every protected text set in the message and in every message it contains; returns how
// many held a value.
int BlankProtectedTexts(CNMessageBase& message) {
    const platform::msg::ResolvedClass* cls = message.GetClass();
    if (cls == nullptr)
        return 0;
    int blanked = 0;
    for (const platform::msg::ResolvedField& field : cls->fields) {
        const int position = field.def->position;
        if (!message.isSet(position))
            continue;
        switch (field.def->type) {
            case platform::msg::FieldType::PText: {
                std::string value;
                if (message.GetPString(position, value) && !value.empty()) {
                    message.SetPString(position, "", 1);
                    ++blanked;
                }
                break;
            }
            case platform::msg::FieldType::Object:
                if (CNMessageBase* inner = message.GetObject(position))
                    blanked += BlankProtectedTexts(*inner);
                break;
            case platform::msg::FieldType::ObjectList:
                if (auto* items = message.MutableObjectList(position))
                    for (CNMessageBase& item : *items) blanked += BlankProtectedTexts(item);
                break;
            default:
                break;
        }
    }
    return blanked;
}

// The object a field holds, or null when the field is unset or holds none.
const CNMessageBase* Inner(const CNMessageBase* message, int position) {
    if (message == nullptr || !message->isSet(position))
        return nullptr;
    return message->GetObject(position);
}

// Follows the path of the job kind to the client-authentication record and logs what it finds
// there, as the callers' logs expect.
void LogClientAuthPath(EvDebug& log, const TMMsg::JobOption& jobOption, bool downloadOrCopy) {
    const CNMessageBase* options = Inner(&jobOption, TMMsg::JobOption::kOptions);
    if (options == nullptr)
        return;
    const CNMessageBase* auth = nullptr;
    if (downloadOrCopy) {
        const CNMessageBase* update = Inner(options, TMMsg::JobOptionSet::kUpdateOption);
        const CNMessageBase* copy = Inner(update, TMMsg::UpdateOption::kCopyDownloadOption);
        auth = Inner(copy, TMMsg::CopyDownloadOption::kClientAuthentication);
    } else {
        const CNMessageBase* install = Inner(options, TMMsg::JobOptionSet::kClientInstallOption);
        auth = Inner(install, TMMsg::ClientInstallOption::kClientAuth);
    }
    const char* kind = downloadOrCopy ? "download/copy" : "push";
    if (auth == nullptr) {
        if (downloadOrCopy)
            log.DebugLvl("DoXMLHide", 8, "No Client auth section found for download/copy job.");
        else
            log.DebugLvl("DoXMLHide", 8, "No Client auth job section found for push job.");
        return;
    }
    std::string password;
    if (!auth->GetPString(TMMsg::ClientAuthentication::kPassword, password) || password.empty()) {
        log.DebugLvl("DoXMLHide", 8, "No item found for masking for %s job", kind);
        return;
    }
    log.DebugLvl("DoXMLHide", 8, "Masking input GUI XML for %s", kind);
}

}  // namespace

int32_t CPatchInstallCommon::DoXMLHide(std::string& xml, bool downloadOrCopy) {
    EvDebug log;
    TMMsg::JobOption jobOption;
    const int decoded = jobOption.unserialize(xml);
    if (decoded != 0) {
        log.Debug("DoXMLHide", "Failed to unserialize input GUI xml with error code [%d]", decoded);
        xml = kHiddenJobOptionXML;
        return decoded;
    }
    LogClientAuthPath(log, jobOption, downloadOrCopy);
    // Every protected text goes, wherever it sits: a password of the other job kind, or in a
    // record the path does not reach, must not reach the log either.
    if (BlankProtectedTexts(jobOption) == 0)
        return 0;
    std::string masked;
    const int encoded = jobOption.serialize(masked, false);
    if (encoded != 0) {
        log.Debug("DoXMLHide", "Failed to serialize masked GUI xml with error code [%d]", encoded);
        xml = kHiddenJobOptionXML;
        return encoded;
    }
    xml = std::move(masked);
    return 0;
}

int32_t CPatchInstallCommon::DoXMLHide(CZuString& xml, bool downloadOrCopy) {
    std::string text = xml.str();
    const int32_t rc = DoXMLHide(text, downloadOrCopy);
    xml = CZuString(std::move(text));
    return rc;
}

}  // namespace nPatchDownload
