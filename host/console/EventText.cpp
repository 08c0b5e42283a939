/*
 * Turns a message id into readable text by reading its template and putting arguments into the
 * numbered placeholders. Text, TakesNoArguments and JobText all go through Lookup, which keeps
 * each result in m_messages, so a template is read at most once per id and object. JobText also
 * reads the job's recorded arguments, then hands the filled text to ReadablePlaceholders for what
 * is still open. Lookups change the map, which has no lock, so calls on one object must not
 * overlap.
 */
#include "host/console/EventText.h"

#include "host/console/failure/ErrorCodeText.h"
#include "src/db/operator/JobRecords.h"

namespace host {
namespace {

// Rewrites each numbered placeholder "{N}" of `text` (N of one to three digits) with what
// `replace` gives for N; any other text in braces stays as it is.
template <typename Replace>
std::string RewritePlaceholders(const std::string& text, Replace replace) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        const std::string number = text.substr(open + 1, close - open - 1);
        // The limit of three digits keeps std::stoul in range; "{1234}" and "{}" are copied
        // unchanged.
        const bool digits = !number.empty() && number.size() <= 3 &&
                            number.find_first_not_of("0123456789") == std::string::npos;
        const std::string placeholder = text.substr(open, close - open + 1);
        out += text.substr(at, open - at);
        // Replacements go straight to `out` and are not scanned again in this pass, so an argument
        // that itself holds "{2}" stays as given.
        out += digits ? replace(std::stoul(number), placeholder) : placeholder;
        at = close + 1;
    }
    return out;
}

}  // namespace

std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& arguments) {
    return RewritePlaceholders(text, [&](std::size_t index, const std::string& placeholder) {
        // Placeholders count from 1: with two arguments "{2}" gives arguments[1], while "{0}" and
        // "{3}" stay.
        return index >= 1 && index <= arguments.size() ? arguments[index - 1] : placeholder;
    });
}

const std::optional<EventTexts::Message>& EventTexts::Lookup(int64_t messageId) {
    auto found = m_messages.find(messageId);
    if (found != m_messages.end())
        return found->second;
    std::optional<Message> message;
    if (auto stored = upd::db::ReadEventMessageText(messageId))
        message = Message{std::move(stored->text), stored->argCount};
    // A missing message is stored too, as an empty optional, so its id is not read again. The
    // reference stays valid when later ids are added, because std::map does not move its elements.
    return m_messages.emplace(messageId, std::move(message)).first->second;
}

std::string EventTexts::Text(int64_t messageId, const std::vector<std::string>& arguments) {
    const auto& message = Lookup(messageId);
    return message ? WithErrorCodesNamed(FillPlaceholders(message->text, arguments))
                   : std::string();
}

bool EventTexts::TakesNoArguments(int64_t messageId) {
    const auto& message = Lookup(messageId);
    if (!message)
        return true;
    const std::string& text = message->text;
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1))
        if (at + 2 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9')
            return false;
    return true;
}

std::string ReadablePlaceholders(std::string text, const std::string& clientName) {
    if (!clientName.empty()) {
        // This must run before the rewrite below, which would turn the client's "{1}" into "(not
        // recorded)".
        for (const char* named : {"client {1}", "Client {1}"}) {
            for (std::size_t at = 0; (at = text.find(named, at)) != std::string::npos;) {
                // Seven is the length of "client " and three that of "{1}"; the search resumes
                // behind the inserted name, so a name holding the same pattern cannot loop.
                text.replace(at + 7, 3, clientName);
                at += 7 + clientName.size();
            }
        }
    }
    return RewritePlaceholders(
        text, [](std::size_t, const std::string&) { return std::string("(not recorded)"); });
}

std::string EventTexts::JobText(int64_t messageId, int64_t jobId, const std::string& clientName) {
    const auto& message = Lookup(messageId);
    if (!message)
        return {};
    // The job's newest failure reason for the message with as many parameters as it takes.
    const std::vector<std::string> arguments =
        message->argCount > 0 ? upd::db::ReadJobEventArguments(messageId, message->argCount, jobId)
                              : std::vector<std::string>();
    // Filling comes first, so a recorded argument wins over `clientName`.
    return ReadablePlaceholders(FillPlaceholders(message->text, arguments), clientName);
}

}  // namespace host
