#pragma once
// XMLEncoder: writes a message in this system's XML text form.
//
// One element per message, named after its class; scalar fields (integers, texts, protected
// texts) as attributes named after the field; objects and lists as child elements named after the
// field, holding the contained messages, or <i v="..."/> and <s v="..."/> items. Unset fields
// are left out; an empty list or an object field holding no object is an empty element. Texts are
// escaped (tab, line feed and carriage return included); a text that XML cannot carry (invalid
// UTF-8, control characters) is written base64-encoded as attribute "<name>.b64" (items: "b64").
// A protected text adds "<name>.enc" with its encryption type. Example:
//   <FilesForRel relId="16"><filesForOS><FilesForOS osId="3"/></filesForOS></FilesForRel>
#include <string>
#include "platform/base/Export.h"

#include "platform/base/CZuString.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLStatus.h"

class XMLEncoder {
  public:
    enum Flags : int {
        kIndent = 1,         // one element per line, indented (whitespace is ignored on reading)
        kMaskProtected = 2,  // protected texts written as "***": for log lines only
    };
    // 0 on success, else an XMLStatus code (logged); text is replaced only on success.
    UPD_EXPORT static int serialize(const CNMessageBase& message, std::string& text, int flags = 0);
    static int serialize(const CNMessageBase* message, std::string& text, int flags = 0);
    static int serialize(const CNMessageBase& message, CZuString& text, int flags = 0);
    static int serialize(const CNMessageBase* message, CZuString& text, int flags = 0);
    // The text form for log lines: protected texts masked, failures give an empty text.
    static std::string ForLog(const CNMessageBase& message);

  private:
    struct Impl;
};
