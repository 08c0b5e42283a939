// upd-peer ask: puts XML questions to the host as the client named in the peer's certificate and
// prints each reply field by field.
//
//   upd-peer ask [options] TAG [field=value ...] [+ TAG [field=value ...]] ...
//
// TAG is a message class (BaseLineReq or UpdatePatches::BaseLineReq), a tag id (0x172237D9), or
// @FILE, a message in the library's XML text form (for messages with objects and lists). Each
// field=value sets a field of the message by its name: a whole number for integer fields, the
// text as it is for text fields. Questions are sent one after the other on one session; with
// --no-reply none of them is answered, and the host's next word must be its answer to the end of
// the conversation (anything else fails the command).
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/HostOptions.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "src/shared/records/BaselineStatus.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/PeerSession.h"
#include "tools/peer/ReplyScript.h"
#include "tools/peer/commands/AskClasses.h"
#include "tools/peer/commands/Commands.h"

namespace peer {
namespace {

using platform::msg::FieldType;

// The highest field position the printer looks at.
constexpr int kMaxPosition = 64;

bool IsInteger(FieldType type) {
    return type == FieldType::Int32 || type == FieldType::UInt32 || type == FieldType::Int64 ||
           type == FieldType::UInt64;
}

// The class a TAG word names; null when none.
const platform::msg::ResolvedClass* FindClass(const std::string& tag) {
    const auto& catalog = platform::msg::MessageCatalog::Instance();
    uint32_t id = 0;
    if (tag.rfind("0x", 0) == 0 || tag.rfind("0X", 0) == 0)
        return ParseNumber(tag, id) ? catalog.FindByTag(id) : nullptr;
    if (const auto* cls = catalog.FindByQualifiedName(tag))
        return cls;
    return catalog.FindByQualifiedName("UpdatePatches::" + tag);
}

// Builds one question from its words; false with `why` set when a word does not fit.
bool BuildQuestion(const std::vector<std::string>& words, std::unique_ptr<CNMessageBase>& message,
                   std::string& why) {
    const std::string& tag = words.front();
    if (tag.size() > 1 && tag[0] == '@') {
        std::ifstream in(tag.substr(1), std::ios::binary);
        if (!in) {
            why = "cannot read " + tag.substr(1);
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        message = XMLDecoder::Decode(text.str());
        if (!message) {
            why = tag.substr(1) + " holds no message of the library's XML form";
            return false;
        }
    } else {
        const auto* cls = FindClass(tag);
        if (cls == nullptr) {
            why = "no XML message class or tag '" + tag + "'";
            return false;
        }
        message = std::make_unique<CNMessageBase>(cls);
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            why = "'" + word + "' is not field=value";
            return false;
        }
        const std::string name = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        const int position = message->PositionOfName(name);
        const platform::msg::FieldDef* field = position != 0 ? message->FieldAt(position) : nullptr;
        if (field == nullptr) {
            why = std::string(message->getClassName()) + " has no field '" + name + "'";
            return false;
        }
        bool ok = false;
        if (IsInteger(field->type)) {
            std::size_t used = 0;
            long long number = 0;
            try {
                number = std::stoll(value, &used, 10);
            } catch (...) {
                used = 0;
            }
            ok = used != 0 && used == value.size() && message->SetInt(position, number);
        } else if (field->type == FieldType::Text) {
            ok = message->SetString(position, value);
        } else {
            why = "field '" + name + "' holds objects or lists: give the message as @FILE";
            return false;
        }
        if (!ok) {
            why = "'" + value + "' does not fit field '" + name + "'";
            return false;
        }
    }
    return true;
}

std::string FieldText(const CNMessageBase& message, int position, FieldType type) {
    if (IsInteger(type)) {
        if (type == FieldType::UInt64) {
            uint64_t value = 0;
            message.GetUInt64(position, value);
            return std::to_string(value);
        }
        return std::to_string(message.GetIntOr(position, 0));
    }
    if (type == FieldType::Text)
        return message.GetStringOr(position);
    if (type == FieldType::PText)
        return "(protected)";
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
    std::string joined;
    if (type == FieldType::TextList && message.GetStringList(position, texts)) {
        for (const auto& t : texts) joined += (joined.empty() ? "" : ",") + t;
    } else if (message.GetIntList(position, numbers)) {
        for (const auto n : numbers) joined += (joined.empty() ? "" : ",") + std::to_string(n);
    }
    return joined;
}

// What a number in a reply means, for the fields whose values the system defines: " (meaning)",
// or "" for a number that speaks for itself.
std::string Meaning(const CNMessageBase& message, const std::string& field, int64_t value) {
    const std::string cls = message.getClassName();
    if (cls.find("BaseLineResp") != std::string::npos && field == "status") {
        const char* name = upd::records::BaselineStatusName(static_cast<int>(value));
        if (name != nullptr && value == static_cast<int>(value))
            return std::string(" (") + name + ")";
        return " (unknown baseline status)";
    }
    if (field == "upgradeNeeded")
        return value != 0 ? " (an upgrade is needed)" : " (no upgrade needed)";
    // Event ids are 0x44xxxxxx numbers: shown as the host's events table shows them.
    if (field == "eventMsgId" || field == "errorEvent")
        return " (" + Hex(static_cast<uint32_t>(value)) + ")";
    return "";
}

// The refusal a reply carries: its error code when it is not 0, with its text.
std::optional<std::string> Refusal(const CNMessageBase& message) {
    const int code = message.PositionOfName("errorCode");
    if (code == 0 || !message.isSet(code) || message.GetIntOr(code, 0) == 0)
        return std::nullopt;
    std::string text;
    for (const char* name : {"errorText", "errorStr"}) {
        const int position = message.PositionOfName(name);
        if (position != 0 && message.isSet(position))
            text = message.GetStringOr(position);
    }
    return std::string(message.getClassName()) + " error " +
           std::to_string(message.GetIntOr(code, 0)) + ": " +
           (text.empty() ? std::string("the host gave no reason") : text);
}

// Prints every set field as "  path=value", objects and lists of objects by their paths.
void PrintFields(const CNMessageBase& message, const std::string& prefix) {
    for (int position = 1; position <= kMaxPosition; ++position) {
        const platform::msg::FieldDef* field = message.FieldAt(position);
        if (field == nullptr || !message.isSet(position))
            continue;
        const std::string path = prefix + field->name;
        if (field->type == FieldType::Object) {
            if (const CNMessageBase* object = message.GetObject(position))
                PrintFields(*object, path + ".");
            continue;
        }
        if (field->type == FieldType::ObjectList) {
            const auto* items = message.GetObjectList(position);
            Say("  " + path + ".count=" + std::to_string(items != nullptr ? items->size() : 0));
            for (std::size_t i = 0; items != nullptr && i < items->size(); ++i)
                PrintFields((*items)[i], path + "[" + std::to_string(i) + "].");
            continue;
        }
        // A text of several lines is printed line by line, each after the field's path.
        SayLines("  " + path + "=",
                 FieldText(message, position, field->type) +
                     (IsInteger(field->type) && field->type != FieldType::UInt64
                          ? Meaning(message, field->name, message.GetIntOr(position, 0))
                          : std::string()));
    }
}

// Splits the command line into the options (with their values) and the question words.
void SplitArguments(const std::vector<std::string>& args, std::vector<std::string>& options,
                    std::vector<std::string>& words) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!words.empty() || arg.rfind("--", 0) != 0 || arg == "--") {
            if (arg != "--" || !words.empty())
                words.push_back(arg);
            continue;
        }
        options.push_back(arg);
        const bool flag =
            arg == "--help" || arg == "--no-reply" || arg.find('=') != std::string::npos;
        if (!flag && i + 1 < args.size())
            options.push_back(args[++i]);
    }
}

}  // namespace

int RunAsk(const std::vector<std::string>& args) {
    host::HostOptions opts(
        "ask",
        "upd-peer ask [options] TAG [field=value ...] [+ TAG [field=value ...]] ...: put XML "
        "questions to the host and print the replies. TAG is a message class (BaseLineReq), a "
        "tag id (0x172237D9) or @FILE holding a message in the library's XML form",
        "upd-peer");
    Target target;
    AddTargetOptions(opts, target);
    opts.Flag("no-reply", "the questions get no reply: check that the host says nothing more");
    opts.Note(AskClassesHelp());
    std::vector<std::string> options, words;
    SplitArguments(args, options, words);
    if (auto exit = opts.Parse(options))
        return *exit;

    std::vector<std::vector<std::string>> questions(1);
    for (const std::string& word : words) {
        if (word == "+")
            questions.emplace_back();
        else
            questions.back().push_back(word);
    }
    std::vector<std::unique_ptr<CNMessageBase>> messages;
    for (const auto& question : questions) {
        if (question.empty())
            return opts.Fail("a question without TAG");
        std::string why;
        std::unique_ptr<CNMessageBase> message;
        if (!BuildQuestion(question, message, why))
            return opts.Fail(why);
        messages.push_back(std::move(message));
    }

    auto session = Connect("ask", target);
    if (!session)
        return 1;
    const int timeout = static_cast<int>(target.timeoutSecs);
    const bool noReply = opts.Has("no-reply");
    std::vector<std::string> refusals;
    for (const auto& message : messages) {
        CZuError error = session->SendXMLMessage(message.get(), 0, timeout);
        if (error.IsError())
            return opts.Fail(
                "cannot send " + std::string(message->getClassName()) + ": " + error.GetErrorText(),
                1);
        Say("ask: sent " + std::string(message->getClassName()) + " (tag " +
            Hex(message->getTagID()) + ")");
        if (noReply)
            continue;
        CNMessageBase* received = nullptr;
        error = session->ReceiveXMLMessage(&received, timeout);
        std::unique_ptr<CNMessageBase> reply(received);
        if (error.IsError() || !reply)
            return opts.Fail("no reply: " + error.GetErrorText(), 1);
        Say("ask: reply " + std::string(reply->getClassName()) + " (tag " + Hex(reply->getTagID()) +
            ")");
        PrintFields(*reply, "");
        if (auto refusal = Refusal(*reply))
            refusals.push_back(*refusal);
    }

    // The end of the conversation; its answer must be the next thing the host says.
    CZuError error =
        session->SendRawMessage(qdsDataFormatXDR, platform::net::QDS_MSG_DISCONNECT, {}, timeout);
    if (error.IsError())
        return opts.Fail("cannot end the conversation: " + error.GetErrorText(), 1);
    qdsDataFormat format = qdsDataFormatNone;
    uint32_t type = 0;
    std::string payload;
    error = session->ReceiveRawMessage(&format, &type, &payload, nullptr, timeout);
    if (error.IsError())
        return opts.Fail("the host did not end the conversation: " + error.GetErrorText(), 1);
    if (type != platform::net::QDS_MSG_DISCONNECT_REPLY)
        return opts.Fail("the host sent " + std::string(FormatName(format)) + " " + Hex(type) +
                             " where the end of the conversation was due",
                         1);
    Say("ask: conversation ended");
    // A refused question fails the command, the host's reason first.
    if (!refusals.empty()) {
        std::string line = "refused: " + refusals.front();
        if (refusals.size() > 1)
            line += " (and " + std::to_string(refusals.size() - 1) + " more refusal(s) above)";
        return opts.Fail(line, 1);
    }
    return 0;
}

}  // namespace peer
