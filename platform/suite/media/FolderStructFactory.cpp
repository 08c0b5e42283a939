// The reader's factory and the hierarchy message: conversion between UpdatePatches::CacheHierarchy
// and FolderLayout, the default hierarchy's text, and reading a hierarchy file.
#include <cerrno>
#include <fstream>
#include <new>
#include <sstream>

#include "platform/log/EvDebug.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/suite/media/CFolderStructReader.h"

namespace {

using platform::layout::FolderLayout;
using platform::layout::LayoutEntry;
using UpdatePatches::CacheHierarchy;
using UpdatePatches::CacheHierarchyEntry;

// 1,048,576 bytes. A file of exactly this size is accepted and one byte more is refused.
constexpr std::streamsize kMaxFileBytes = 1024 * 1024;

// Appends to `entries` in message order, which must be kept because the reader takes the first
// matching entry. On failure, entries converted so far stay in the list, so the caller has to drop
// the whole layout.
bool ToEntries(const CacheHierarchy& hierarchy, int position, std::vector<LayoutEntry>& entries,
               std::string& why) {
    std::vector<CacheHierarchyEntry> items;
    // A list that is not set counts as empty, not as an error, so a hierarchy may carry folders
    // alone or files alone. When both are absent, the layout reaches ValidateLayout without
    // entries and is turned down there.
    if (!hierarchy.isSet(position))
        return true;
    if (!hierarchy.GetObjectList(position, items)) {
        why = "the hierarchy's entry list cannot be read";
        return false;
    }
    for (const auto& item : items) {
        LayoutEntry entry;
        std::int64_t kind = -1;
        // Kind and path template are mandatory, and one entry lacking either rejects the
        // hierarchy. Family and name below are optional.
        if (!item.GetInt(CacheHierarchyEntry::kKind, kind) ||
            !item.GetString(CacheHierarchyEntry::kPathTemplate, entry.pathTemplate)) {
            why = "an entry without kind or path template";
            return false;
        }
        entry.kind = static_cast<int>(kind);
        entry.osFamily = item.GetStringOr(CacheHierarchyEntry::kOSFamily);
        entry.osName = item.GetStringOr(CacheHierarchyEntry::kOSName);
        entries.push_back(std::move(entry));
    }
    return true;
}

// Folders go first, and a failure there skips the files, so `why` describes the first problem met.
bool ToLayout(const CacheHierarchy& hierarchy, FolderLayout& layout, std::string& why) {
    return ToEntries(hierarchy, CacheHierarchy::kFolders, layout.folders, why) &&
           ToEntries(hierarchy, CacheHierarchy::kFiles, layout.files, why);
}

// The reverse of ToEntries, in the same order.
void FromEntries(const std::vector<LayoutEntry>& entries, int position, CacheHierarchy& hierarchy) {
    std::vector<CacheHierarchyEntry> items;
    for (const auto& entry : entries) {
        CacheHierarchyEntry item;
        item.SetInt(CacheHierarchyEntry::kKind, entry.kind);
        // Family and name are set only when they restrict the entry. In the default layout, folder
        // 11 carries just kind and template, while the Windows entry of file 1 also carries its
        // family.
        if (!entry.osFamily.empty())
            item.SetString(CacheHierarchyEntry::kOSFamily, entry.osFamily);
        if (!entry.osName.empty())
            item.SetString(CacheHierarchyEntry::kOSName, entry.osName);
        item.SetString(CacheHierarchyEntry::kPathTemplate, entry.pathTemplate);
        items.push_back(std::move(item));
    }
    hierarchy.SetObjectList(position, items);
}

}  // namespace

namespace QDInstallCommonUtils {

// Goes from layout to message to indented text. The message uses the same two list positions that
// ToLayout reads, so once decoded it can be given to CreateFolderStructReader.
std::string IFolderStruct::GetDefaultLocalCacheStruct(bool) {
    CacheHierarchy hierarchy;
    const FolderLayout layout = platform::layout::GetDefaultLayout();
    hierarchy.SetString(CacheHierarchy::kName, "DefaultLocalCache");
    FromEntries(layout.folders, CacheHierarchy::kFolders, hierarchy);
    FromEntries(layout.files, CacheHierarchy::kFiles, hierarchy);
    std::string text;
    XMLEncoder::serialize(hierarchy, text, XMLEncoder::kIndent);
    return text;
}

bool XmlFileTool::GetXMLFromFile(EvDebug& log, const std::string& path, CNMessageBase** message) {
    const char* function = "XmlFileTool::GetXMLFromFile";
    if (message == nullptr) {
        log.Debug(function, "No message to read [%s] into", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    // Inserting a stream buffer that yields no characters sets the failure bit, so an empty file
    // is also reported here as unreadable.
    if (!in || !(buffer << in.rdbuf())) {
        log.Debug(function, "Cannot read file [%s]", path.c_str());
        return false;
    }
    const std::string text = buffer.str();
    if (static_cast<std::streamsize>(text.size()) > kMaxFileBytes) {
        log.Debug(function, "File [%s] is larger than %lld bytes", path.c_str(),
                  static_cast<long long>(kMaxFileBytes));
        return false;
    }
    if (*message != nullptr) {
        // Decoded into a copy first, so that a failure leaves the caller's message as it was.
        CNMessageBase decoded(**message);
        // Zero is success; other values are turned into log text by XMLStatusText.
        const int status = XMLDecoder::unSerialize(text, decoded);
        if (status != 0) {
            log.Debug(function, "Cannot decode file [%s]: %s", path.c_str(), XMLStatusText(status));
            return false;
        }
        **message = decoded;
        return true;
    }
    int status = 0;
    // With no message given, the document itself determines what is made. The unique_ptr owns the
    // result until release() hands it to the caller, which must delete it.
    std::unique_ptr<CNMessageBase> decoded = XMLDecoder::Decode(text, &status);
    if (!decoded) {
        log.Debug(function, "Cannot decode file [%s]: %s", path.c_str(), XMLStatusText(status));
        return false;
    }
    *message = decoded.release();
    return true;
}

}  // namespace QDInstallCommonUtils

// Converts and checks the hierarchy before anything is allocated, so a reader exists only for a
// layout that passed.
int CreateFolderStructReader(QDInstallCommonUtils::IFolderStruct*& reader, EvDebug* log,
                             UpdatePatches::CacheHierarchy* hierarchy,
                             std::map<std::string, std::string> variables, FullVersion version,
                             std::string separator) {
    // Cleared first, so each error return below leaves the caller with null.
    reader = nullptr;
    EvDebug fallback;
    EvDebug& out = log != nullptr ? *log : fallback;
    const char* function = "CreateFolderStructReader";
    FolderLayout layout;
    std::string why;
    if (hierarchy == nullptr) {
        why = "no hierarchy";
    } else if (ToLayout(*hierarchy, layout, why)) {
        // The result is not needed, because a rejected layout leaves its reason in `why`. That
        // text is the one failure signal for all three cases: null hierarchy, failed conversion
        // and failed validation. A new check added here must fill it too.
        platform::layout::ValidateLayout(layout, separator, why);
    }
    if (!why.empty()) {
        out.Debug(function, "Cannot make a folder-structure reader: %s", why.c_str());
        return EINVAL;
    }
    // The reader gets the caller's `log`, possibly null, and not `out`, which may refer to
    // `fallback` and would dangle after this function returns. The separator is moved only now
    // because validation above still needed it.
    reader = new (std::nothrow) QDInstallCommonUtils::CFolderStructReader(
        std::move(layout), std::move(variables), version, std::move(separator), log);
    if (reader == nullptr) {
        out.Debug(function, "Failed to allocate memory for the folder-structure reader");
        return ENOMEM;
    }
    return 0;
}

void DestroyFolderStructReader(QDInstallCommonUtils::IFolderStruct* reader) {
    delete reader;
}
