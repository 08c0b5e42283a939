#pragma once
// XMLDecoder: reads this system's XML text form (XMLEncoder.h) into messages.
//
// Parsing is pugixml's, without DTDs: a document with a DOCTYPE, an entity declaration, CDATA or
// an entity reference other than the five predefined ones and character references is refused,
// as is a document above the size limit or nested beyond the depth limit. Whitespace between
// elements is ignored (so is an XML declaration). An unknown element or attribute, a value of the
// wrong type or range, a text above the text limit or another class than expected fails the
// decode with a logged reason; the target message is then left unchanged.
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/CZuString.h"
#include "platform/base/Export.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLStatus.h"

// Reserved for callers that pass a decoding context; none is needed (pass null).
struct XMLDecoderContext;

class XMLDecoder {
  public:
    // Makes sure the message classes are registered; 0 when the catalog is sound.
    static int initialize();

    // Decodes text into target, whose class the document's element must name. 0 on success.
    UPD_EXPORT static int unSerialize(std::string_view text, CNMessageBase& target);
    static int unSerialize(const char* text, CNMessageBase& target);
    static int unSerialize(const std::string& text, CNMessageBase& target) {
        return unSerialize(std::string_view(text), target);
    }
    static int unSerialize(const CZuString& text, CNMessageBase& target) {
        return unSerialize(std::string_view(text.str()), target);
    }
    UPD_EXPORT static int unSerialize(std::string_view text, CNMessageBase& target,
                                      const XMLLimits& limits);

    // Decodes a message of whichever registered class the element names. The caller owns the
    // result; null on failure (logged).
    static CNMessageBase* unSerialize(std::string_view text, XMLDecoderContext* context);
    static CNMessageBase* unSerialize(const char* text, XMLDecoderContext* context);
    static CNMessageBase* unSerialize(const std::string& text, XMLDecoderContext* context) {
        return unSerialize(std::string_view(text), context);
    }
    static CNMessageBase* unSerialize(const CZuString& text, XMLDecoderContext* context) {
        return unSerialize(std::string_view(text.str()), context);
    }
    UPD_EXPORT static std::unique_ptr<CNMessageBase> Decode(std::string_view text,
                                                            int* status = nullptr,
                                                            const XMLLimits& limits = XMLLimits{});

  private:
    struct Impl;
};
