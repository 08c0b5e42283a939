/*
 * Answers three kinds of appliance request for the remote cache: a pushed platform description
 * read back as a list, registry values, and the patch files found below the cache root.
 * IsApplianceRequest tells the session whether a message belongs here, and AnswerApplianceRequest
 * then checks the sender, lets one helper fill the reply and a summary, sends the reply and prints
 * the summary. The helpers neither send nor print. A refused or unreadable request is still
 * replied to, so only a failed send makes the result false.
 */
#include "tools/peer/answers/ApplianceCacheAnswer.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPlatformInfo.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"

namespace peer {

namespace fs = std::filesystem;
using namespace UpdatePatches;

namespace {

// The platform description the central server pushed, read as the platform list it describes;
// an unreadable or missing file answers no list.
void AnswerRepoDataPath(const RemoteCacheAnswer& cache, const std::string& payload,
                        QDApplianceUnixPlatforms& reply, std::string& summary) {
    QDApplianceUnixRepoDataPath request;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        summary = "unreadable repository-data request";
        return;
    }
    const std::string name = request.GetStringOr(QDApplianceUnixRepoDataPath::kPlatformInfoFile);
    // The name must be a bare file name, so the lookup stays directly in QDAppliance:
    // platforms.xml is accepted, while ../platforms.xml is refused for its slash.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "..") {
        summary = "refused platform description name [" + name + "]";
        return;
    }
    std::ifstream in(cache.Root() / "QDAppliance" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    QDApplianceUnixPlatforms described;
    // Copying through rdbuf leaves the state of in untouched, so the first test tells only whether
    // the file could be opened; bad content is left to the parser.
    if (!in || XMLDecoder::unSerialize(text.str(), described) != 0) {
        summary = "no readable platform description " + name;
        return;
    }
    // The only place that fills the reply. Each earlier return leaves it as the caller made it,
    // and the reason appears only in the summary.
    reply = described;
    summary = "answered the platforms of " + name;
}

// Registry reads answered from this process's settings; other operations are refused.
void AnswerRegKeys(const std::string& payload, PerformRegKeyOperation& reply,
                   std::string& summary) {
    PerformRegKeyOperation request;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        reply.SetInt(PerformRegKeyOperation::kErrorCode, 1);
        reply.SetString(PerformRegKeyOperation::kErrorStr, "unreadable request");
        summary = "unreadable registry request";
        return;
    }
    std::vector<RegKeyOperation> operations;
    request.GetObjectList(PerformRegKeyOperation::kRegKeyOperations, operations);
    // Set once for the whole request: a setting that cannot be found does not turn it into an
    // error.
    reply.SetInt(PerformRegKeyOperation::kErrorCode, 0);
    for (RegKeyOperation& operation : operations) {
        CNMessageBase* key = operation.GetObject(RegKeyOperation::kRegKey);
        // An operation without a key has nothing to look up and is left out of the reply, which
        // may therefore hold fewer operations than the request.
        if (key == nullptr)
            continue;
        const std::string section = key->GetStringOr(RegKey::kSection);
        const std::string name = key->GetStringOr(RegKey::kValueName);
        std::string value;
        // Anything but 1 counts as not found, and the value is emptied so that nothing a failed
        // lookup may have left in it is sent.
        if (QDPlatformInfo::getString(section.c_str(), name.c_str(), &value) != 1)
            value.clear();
        // The key is part of the operation, so the value has to be set before the operation is
        // appended to the reply.
        key->SetString(RegKey::kValueData, value);
        reply.AppendObject(PerformRegKeyOperation::kRegKeyOperations, operation);
        summary += (summary.empty() ? "" : ", ") + section + "/" + name + "=[" + value + "]";
    }
    // Added after the loop, because the loop relies on an empty summary to leave out the comma
    // before the first entry. Two entries read as "registry read S/a=[1], S/b=[]".
    summary = "registry read " + summary;
}

// The standard CRC-32 of a file in decimal, as the appliance lists give checksums; empty when the
// file cannot be read.
std::string FileChecksum(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uLong crc = crc32(0L, Z_NULL, 0);
    char block[65536];
    // The last, short read fails but still delivers bytes, hence the test of gcount. For 70000
    // bytes the first read gives 65536, the second fails with 4464 that are still added, and the
    // third gives 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block), static_cast<uInt>(in.gcount()));
    return in.bad() ? std::string() : std::to_string(crc);
}

// The patch files of every Unix appliance OS folder "QDAppliance/Unix/<OS>", with their sizes and
// checksums.
void AnswerOSPatches(const RemoteCacheAnswer& cache, const std::string& payload,
                     ComputeQDApplianceUnixOSPatches& reply, std::string& summary) {
    ComputeQDApplianceUnixOSPatches request;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        reply.SetInt(ComputeQDApplianceUnixOSPatches::kErrorCode, 1);
        reply.SetString(ComputeQDApplianceUnixOSPatches::kErrorStr, "unreadable request");
        summary = "unreadable OS patch request";
        return;
    }
    // Starts from the request so that its fields go back to the sender; the error code and the
    // patch list are then set on top.
    reply = request;
    reply.SetInt(ComputeQDApplianceUnixOSPatches::kErrorCode, 0);
    UnixQDApplianceOSPatches section;
    std::error_code error;
    const fs::path unix = cache.Root() / "QDAppliance" / "Unix";
    std::vector<fs::path> folders;
    // With the error code passed in, a missing folder gives an empty range and not an exception,
    // so the answer is then an empty list. Links are tested for separately because is_directory
    // follows them.
    for (const auto& entry : fs::directory_iterator(unix, error))
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path());
    // Directory order is unspecified; sorting here and for the files below gives the same list for
    // the same content.
    std::sort(folders.begin(), folders.end());
    int count = 0;
    for (const fs::path& folder : folders) {
        QDApplianceUnixOSInfo os;
        os.SetString(QDApplianceUnixOSInfo::kOSName, folder.filename().string());
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            BinaryV11 binary;
            binary.SetString(BinaryV11::kName, file.filename().string());
            // Relative to QDAppliance and joined with forward slashes on each platform: file p1 of
            // folder X becomes Unix/X/p1.
            binary.SetString(BinaryV11::kPath,
                             "Unix/" + folder.filename().string() + "/" + file.filename().string());
            binary.SetInt(BinaryV11::kSize, static_cast<int64_t>(fs::file_size(file, error)));
            binary.SetString(BinaryV11::kChecksum, FileChecksum(file));
            os.AppendObject(QDApplianceUnixOSInfo::kFiles, binary);
            ++count;
        }
        // A folder without files is appended too, so it appears in the reply with an empty list
        // and counts among the OSes of the summary.
        section.AppendObject(UnixQDApplianceOSPatches::kUnixOSList, os);
    }
    reply.SetObject(ComputeQDApplianceUnixOSPatches::kUnixOSPatchFiles, section);
    summary = "answered " + std::to_string(count) + " Unix appliance OS patch files of " +
              std::to_string(folders.size()) + " OSes";
}

}  // namespace

// Must match the branches of AnswerApplianceRequest, whose last branch takes any remaining type
// for an OS patch request. A type added here needs its own branch there.
bool IsApplianceRequest(uint32_t type) {
    return type == QDApplianceUnixRepoDataPath().getTagID() ||
           type == PerformRegKeyOperation().getTagID() ||
           type == ComputeQDApplianceUnixOSPatches().getTagID();
}

// Call it only for a type that IsApplianceRequest accepts. The sender's permission is looked up
// once, and each branch sends the reply class its request calls for, whether allowed or not.
bool AnswerApplianceRequest(CQdNetwork* session, const RemoteCacheAnswer& cache, uint32_t type,
                            const std::string& payload, const std::string& tag) {
    const std::string from = session->GetRemoteClientName();
    const bool allowed = cache.TakesOrdersFrom(from);
    std::string summary;
    CZuError error;
    if (type == QDApplianceUnixRepoDataPath().getTagID()) {
        // No error code is set on this reply: a refused sender gets an empty platform list, and
        // the reason goes only to the printed line.
        QDApplianceUnixPlatforms reply;
        if (allowed)
            AnswerRepoDataPath(cache, payload, reply, summary);
        else
            summary = "refused a repository-data request: " + cache.RefusalFor(from);
        error = session->SendXMLMessage(&reply, 0, -1);
    } else if (type == PerformRegKeyOperation().getTagID()) {
        PerformRegKeyOperation reply;
        if (allowed) {
            AnswerRegKeys(payload, reply, summary);
        } else {
            // Here the refusal does reach the sender, as error code 1 with the reason, while the
            // summary stays short.
            reply.SetInt(PerformRegKeyOperation::kErrorCode, 1);
            reply.SetString(PerformRegKeyOperation::kErrorStr,
                            "Refused: " + cache.RefusalFor(from));
            summary = "refused a registry request";
        }
        error = session->SendXMLMessage(&reply, 0, -1);
    } else {
        ComputeQDApplianceUnixOSPatches reply;
        if (allowed) {
            AnswerOSPatches(cache, payload, reply, summary);
        } else {
            reply.SetInt(ComputeQDApplianceUnixOSPatches::kErrorCode, 1);
            reply.SetString(ComputeQDApplianceUnixOSPatches::kErrorStr,
                            "Refused: " + cache.RefusalFor(from));
            summary = "refused an OS patch request";
        }
        error = session->SendXMLMessage(&reply, 0, -1);
    }
    Say(tag + "appliance remote cache " + cache.Root().string() + ": " + summary);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

}  // namespace peer
