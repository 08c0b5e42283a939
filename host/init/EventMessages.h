// The texts of the job events the library raises, as a fresh central server's message table
// ("EvLocaleMsgs", locale 0) holds them. The library never carries these texts: it raises an
// event id with its arguments, and whoever shows the event reads the text from the table and
// puts the arguments in its placeholders ({1}, {2}, ...). Events without a text here get a
// placeholder naming their id (EventPlaceholderText); an operator may replace any text in the
// table, and init keeps what it finds there, replacing only its own placeholders.
#pragma once

#include <string>
#include <vector>

namespace host {

struct EventMessage {
    long long id;
    const char* text;
};

// The events the library raises, by id.
const std::vector<EventMessage>& KnownEventMessages();

// The text init stores for an event without a known text.
std::string EventPlaceholderText(long long id);

// The number of distinct placeholders ({1} .. {9}) in a text: the message's argument count.
int PlaceholderCount(const std::string& text);

}  // namespace host
