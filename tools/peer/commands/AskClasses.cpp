/*
 * Builds the help text that lists the questions a client can ask the host. The fixed table
 * supplies the order and the purposes, while tags and fields are looked up by name in the message
 * catalog, so field changes there show up without an edit here. TypeName puts each field's type
 * into words and marks those that can only be given from a file.
 */
#include "tools/peer/commands/AskClasses.h"

#include <cstdio>
#include <sstream>

#include "platform/msg/MessageCatalog.h"

namespace peer {
namespace {

using platform::msg::FieldType;

// The classes the host's XML request table answers, in its order, with what each asks.
struct AskClass {
    const char* name;
    const char* purpose;
};
// Each name must equal the catalog's class name exactly, since that is the only link between the
// two; the rows are printed in this order.
constexpr AskClass kAskClasses[] = {
    {"UAInfoReq", "which remote cache serves the client"},
    {"HVPatchInfoReq", "the central server's service pack"},
    {"BaseLineReq", "the client's baseline against the central server"},
    {"AkamaiDownloadResp", "a remote cache reports its download from the content delivery network"},
    {"AkamaiDownloadReq", "the download reports of a job (operation 3), or drops them (4)"},
    {"UpgradeCheckReq", "whether the client must be upgraded to the central server's release"},
    {"RestartServicesStatus", "the client reports a services restart (no reply)"},
    {"ClientVerifyReq",
     "whether a client is a valid remote cache for the asking machine, and its folder"},
    {"ClientJobStatus", "the client reports a job's status"},
    {"ReleasesSupportedReq", "the releases the central server supports"},
};

// The types marked "@FILE only" are those that the field=value form named in the heading does not
// cover.
const char* TypeName(FieldType type) {
    switch (type) {
        case FieldType::Int32:
        case FieldType::UInt32:
        case FieldType::Int64:
        case FieldType::UInt64:
            return "number";
        case FieldType::Text:
            return "text";
        case FieldType::PText:
            return "protected text, @FILE only";
        case FieldType::Object:
            return "object, @FILE only";
        case FieldType::ObjectList:
            return "list of objects, @FILE only";
        case FieldType::Int32List:
        case FieldType::Int64List:
            return "list of numbers, @FILE only";
        case FieldType::TextList:
            return "list of texts, @FILE only";
    }
    // Reached only for a value that none of the cases above names.
    return "?";
}

}  // namespace

std::string AskClassesHelp() {
    const auto& catalog = platform::msg::MessageCatalog::Instance();
    std::ostringstream out;
    out << "Questions the host answers (TAG, then field=value for number and text fields):\n";
    for (const AskClass& ask : kAskClasses) {
        const platform::msg::ResolvedClass* cls = nullptr;
        for (const auto& candidate : catalog.Classes()) {
            // The first class of that name wins; later ones do not replace it.
            if (cls == nullptr && std::string(candidate.def->name) == ask.name)
                cls = &candidate;
        }
        // A name the catalog does not hold is left out of the help without a message.
        if (cls == nullptr)
            continue;
        // "0x", eight digits and the closing zero take 11 of the 16 bytes.
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%08X", cls->tag);
        out << "  " << ask.name << " (" << tag << ")\n      " << ask.purpose << "\n";
        // Fields wrapped at about 80 columns, each line indented below its class.
        std::string line = "      fields:";
        for (std::size_t i = 0; i < cls->fields.size(); ++i) {
            const auto& field = cls->fields[i];
            const std::string item = std::string(" ") + field.def->name + " (" +
                                     TypeName(field.def->type) + ")" +
                                     (i + 1 < cls->fields.size() ? "," : "");
            // The comma test keeps the first field on the "fields:" line however long it is,
            // because a line is broken only after an item. A line of 70 characters with an item of
            // 15 would reach 85, so it is printed and the item starts the next one; exactly 80
            // still fits.
            if (line.size() + item.size() > 80 && line.back() == ',') {
                out << line << "\n";
                // Thirteen spaces, the width of "      fields:", so that continued fields line up
                // under the first.
                line = "             ";
            }
            line += item;
        }
        // Prints the last line, which the loop leaves pending.
        out << (cls->fields.empty() ? std::string("      no fields") : line) << "\n";
    }
    return out.str();
}

}  // namespace peer
