#pragma once
// Results of the XML encoder and decoder: 0 is success, every other value names the fault.
#include <cstddef>
#include <functional>

struct XMLStatus {
    enum : int {
        Ok = 0,
        BadArgument = 1,       // null text or message, message without a class
        ParseError = 2,        // not well-formed XML
        TooLarge = 3,          // document above the size limit or with too many nodes
        TooDeep = 4,           // elements nested beyond the depth limit
        Forbidden = 5,         // DTD, entity declaration or reference, CDATA
        UnknownElement = 6,    // element that is no class or field of the message
        UnknownAttribute = 7,  // attribute that is no scalar field of the message
        BadValue = 8,          // value that does not fit its field (type, range, encoding)
        TextTooLong = 9,       // a text above the text limit
        WrongClass = 10,       // a message of another class than expected
        Unencodable = 11,      // encoder: a value the text form cannot carry
    };
};

// Limits applied when reading (and, so that whatever is written can be read back, writing).
struct XMLLimits {
    std::size_t maxDocumentBytes = 64u * 1024u * 1024u;
    int maxDepth = 64;                         // nesting of XML elements
    std::size_t maxTextBytes = 1024u * 1024u;  // one text value
    // Elements and attributes of one document together: the parsed tree costs memory per node
    // (about 50 bytes each), far more than the bytes of an empty element, so the document size
    // alone does not bound it.
    std::size_t maxNodes = 1000000;
    // Items of all the lists of one message together (integers, texts and contained messages of
    // list fields): what one message may list. No limit unless set; messages from the network
    // are held to one (platform/net).
    std::size_t maxListItems = static_cast<std::size_t>(-1);
    // The memory a decode holds, for a caller that keeps a budget of it. `reserve` is asked
    // before the memory is taken (the parsed tree when the document has been scanned, then the
    // decoded message as it grows, in steps of some KiB) and refuses the document (TooLarge) by
    // answering false; `release` is told what the decode gave back (the parsed tree, at its end).
    // What stays reserved after a decode is what the decoded message holds. Either may be empty.
    std::function<bool(std::size_t bytes)> reserve;
    std::function<void(std::size_t bytes)> release;
};

const char* XMLStatusText(int status);
