// The download source and the hotfix configuration source, read from the central server's
// download configuration (procedure PatchGetConfig, one row).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/password/QDPassword.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/ConfigRow.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/records/JobEventIds.h"

namespace nPatchDownload {
namespace {

using datamanager::kDownloadConfigJobError;
// The stored password decrypts into a buffer of this size (one byte for the terminating zero).
constexpr size_t kPasswordBufferSize = 512;

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The clear text of a stored FTP password; false when it does not decrypt. The buffer that held
// the clear text is wiped before it goes.
bool DecryptPassword(const char* stored, std::string& clear) {
    // Zero-filled, so the buffer holds a terminated string before anything is decrypted into it.
    // On failure `clear` keeps what the caller had in it.
    std::array<char, kPasswordBufferSize> buffer{};
    const bool ok = QDPassword::decrypt(stored, buffer.data(), buffer.size());
    if (ok)
        clear.assign(buffer.data());
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
    // since nothing reads the buffer afterwards.
    volatile char* wipe = buffer.data();
    for (size_t i = 0; i < buffer.size(); ++i) wipe[i] = 0;
    return ok;
}

}  // namespace

// Reads the configuration row once and fills both sources from it: first the download source by
// protocol, then, only if that went well, the hotfix source through constructHotfixConfig.
// `status` carries the first failure down to the single place that raises the job error.
uint32_t CPatchDataManagerHV::QueryDownloadConfigs(CMediaConfiguration& downloadSource,
                                                   CMediaConfiguration& hotfixSource) {
    static const char* const kFn = "QueryDownloadConfigs";
    PatchGetConfig statement(nullptr);
    // A failed read returns here, before the job error is raised; that error is kept for a row
    // that was read but cannot be used.
    if (ReadConfigRow(statement, m_sink, kFn) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    // The reference points into the statement's own row, so `statement` has to live as long as
    // `row` is used.
    const PatchGetConfig_t& row = *statement.getDataPtr();

    uint32_t status = PATCH_STATUS_OK;
    std::string protocol = row.oDownloadProtocol;
    // An empty protocol goes on as HTTPS, and so needs the HTTP site column filled in below.
    if (protocol.empty()) {
        m_sink.Debug(kFn, "Download protocol is empty, default to HTTPS");
        protocol = "HTTPS";
    }
    // The protocol text is compared exactly, case included.
    if (protocol == "FTP") {
        std::string password;
        // Site and user name are required, the password is not: an empty stored password skips
        // decryption and is passed on as an empty string. A stored password that does not decrypt
        // fails the whole query.
        if (row.oFTPSite[0] == '\0' || row.oFTPUsername[0] == '\0') {
            m_sink.Debug(kFn, "FTP setting is empty.");
            status = PATCH_STATUS_FAILED;
        } else if (row.oFTPPassword[0] != '\0' && !DecryptPassword(row.oFTPPassword, password)) {
            m_sink.Debug(kFn, "Failed to decrypt password.");
            status = PATCH_STATUS_FAILED;
        } else {
            downloadSource.Reset(row.oHVCacheDirectory, row.oFTPSite, row.oFTPUsername, password,
                                 row.oFTPUsePassive != 0);
            m_sink.Debug(kFn,
                         "HV cache is [%s], FTP site is [%s], username is [%s], isPassive is [%s]",
                         row.oHVCacheDirectory, row.oFTPSite, row.oFTPUsername,
                         row.oFTPUsePassive != 0 ? "true" : "false");
        }
        std::fill(password.begin(), password.end(), '\0');
    } else if (protocol == "HTTP" || protocol == "HTTPS") {
        if (row.oHTTPSite[0] == '\0') {
            m_sink.Debug(kFn, "HTTP/HTTPS download URL is empty.");
            status = PATCH_STATUS_FAILED;
        } else {
            uint32_t ignore = 0;
            // Certificate errors are ignored only when the setting was read and is not zero. If
            // the read fails, the answer is false.
            const bool ignoreCertificateErrors =
                GetDWORDVal(platform::settings::kUpdateFlagsSection,
                            platform::settings::kDownloadIgnoreCertificateErrorsValue,
                            ignore) == PATCH_STATUS_OK &&
                ignore != 0;
            downloadSource.Reset(protocol == "HTTP" ? ePROTOCOL_HTTP : ePROTOCOL_HTTPS,
                                 row.oHVCacheDirectory, row.oHTTPSite, row.oHTTPUseToken != 0,
                                 ignoreCertificateErrors);
        }
    }
    // Any other protocol text leaves the download source as it was; the hotfix source is still
    // read.
    if (status == PATCH_STATUS_OK) {
        // Set after the branches above, so the id goes onto the source once it has been reset for
        // its protocol.
        downloadSource.SetTrelloxID(row.oTrelloxID);
        if (row.oConfigURLPrefix[0] == '\0') {
            m_sink.Debug(kFn, "Patch Config URL Prefix is empty.");
            status = PATCH_STATUS_FAILED;
        } else {
            status = constructHotfixConfig(row.oHVCacheDirectory, row.oConfigURLPrefix,
                                           row.oHTTPUseToken != 0, hotfixSource);
        }
    }
    // Reached by each unusable setting found above, including a prefix refused by
    // constructHotfixConfig, so the job gets one error whichever setting was at fault.
    if (status != PATCH_STATUS_OK)
        m_sink.SetSpecificError(upd::events::kEventDownloadConfigFailed, QDJOBSTATUS_FAILED,
                                nullptr);
    return status;
}

// Derives the protocol from the prefix itself. When the prefix has neither scheme, `hotfixSource`
// is left untouched and the caller raises the job error.
uint32_t CPatchDataManagerHV::constructHotfixConfig(const std::string& localCache,
                                                    const std::string& urlPrefix, bool useToken,
                                                    CMediaConfiguration& hotfixSource) {
    std::string lower = urlPrefix;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can give.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    eProtocolType protocol;
    if (StartsWith(lower, "https://")) {
        protocol = ePROTOCOL_HTTPS;
    } else if (StartsWith(lower, "http://")) {
        protocol = ePROTOCOL_HTTP;
    } else {
        m_sink.Debug("constructHotfixConfig",
                     "Patch Config URL Prefix [%s] did not start with correct protocol name",
                     urlPrefix.c_str());
        return PATCH_STATUS_FAILED;
    }
    uint32_t ignore = 0;
    // Same rule as for the download source, but under a setting of its own, so the two sources can
    // treat certificate errors differently.
    const bool ignoreCertificateErrors =
        GetDWORDVal(platform::settings::kUpdateFlagsSection,
                    platform::settings::kConfigIgnoreCertificateErrorsValue,
                    ignore) == PATCH_STATUS_OK &&
        ignore != 0;
    hotfixSource.Reset(protocol, localCache, urlPrefix, useToken, ignoreCertificateErrors);
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
