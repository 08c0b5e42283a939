// The system's own text of an event or a job status, for the commands that print them beside
// their hex code. The texts live in the database, never in the library: the localized messages
// ("EvLocaleMsgs", the lowest locale that holds the message, as the library's own lookup reads
// it) with placeholders {1}, {2}, ..., and for a job the arguments of its latest failure reason
// for that message ("JMFailureReasonMsg" and "JMFailureReasonMsgParam", parameters in position
// order).
//
//     host::EventTexts texts;
//     texts.Text(0x44000012, {"/cache", "4096", "12"})  // "Not enough space ... for /cache ..."
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

// `text` with argument n in place of each "{n}"; a placeholder without an argument stays.
std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& arguments);

// `text` with "client {1}" naming the client (when one is given) and every placeholder still in it
// reading "(not recorded)": what an operator reads never shows a bare "{1}".
std::string ReadablePlaceholders(std::string text, const std::string& clientName);

class EventTexts {
  public:
    // The message's text with the arguments in place; "" when the table holds none for the id
    // (or cannot be read). Each id is read once per object.
    std::string Text(int64_t messageId, const std::vector<std::string>& arguments);
    // Whether the message table holds no text for the id, or one without placeholders.
    bool TakesNoArguments(int64_t messageId);
    // The text of a job's status event with the arguments of the job's latest failure reason;
    // where the job recorded none, the job's client fills "client {1}" and any other placeholder
    // reads "(not recorded)".
    std::string JobText(int64_t messageId, int64_t jobId, const std::string& clientName = {});

  private:
    struct Message {
        std::string text;
        int argCount = 0;
    };
    const std::optional<Message>& Lookup(int64_t messageId);

    std::map<int64_t, std::optional<Message>> m_messages;
};

}  // namespace host
