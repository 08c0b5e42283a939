// The version values built from the update messages that carry them: UpdatePatches::SPVersion
// and UpdatePatches::FullVersion (with its SPVersion and UpdatePack parts). They live with the
// messages so that the version library does not depend on the message library.
#include <climits>
#include <cstdint>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"

namespace {

using UpdatePatches::SPVersion;
using UpdatePatches::UpdatePack;

// A field that is not set reads as 0; a value outside 32 bits (which the message's own type
// checks should prevent) is logged and read as 0.
int Int32Field(const CNMessageBase& message, int position) {
    std::int64_t value = 0;
    if (!message.GetInt(position, value))
        return 0;
    if (value < INT_MIN || value > INT_MAX) {
        log_error(__FILE__, __LINE__, "Version message field %d holds %lld, using 0", position,
                  static_cast<long long>(value));
        return 0;
    }
    return static_cast<int>(value);
}

long long Int64Field(const CNMessageBase& message, int position) {
    std::int64_t value = 0;
    return message.GetInt(position, value) ? value : 0;
}

// The database keeps release id = release number + 5; ids below 5 stand for no release.
int ReleaseNumberOf(const CNMessageBase& message) {
    if (message.isSet(SPVersion::kRelease))
        return Int32Field(message, SPVersion::kRelease);
    const int releaseId = Int32Field(message, SPVersion::kRelId);
    return releaseId < 5 ? 0 : releaseId - 5;
}

// The object of a field when it is set and of the expected class; null otherwise (logged when
// the class is wrong).
template <class Message>
const CNMessageBase* PartOf(const CNMessageBase& message, int position) {
    const CNMessageBase* part = message.GetObject(position);
    if (part && part->GetClass() != Message::Resolved()) {
        log_error(__FILE__, __LINE__, "Version message part %d is a [%s], not the expected class",
                  position, part->getClassName());
        return nullptr;
    }
    return part;
}

}  // namespace

_SPVersion::_SPVersion(const UpdatePatches::SPVersion& message)
    : m_major(Int32Field(message, SPVersion::kSPNumber)),
      m_minor(Int32Field(message, SPVersion::kSPMinor)),
      m_transactionId(Int64Field(message, SPVersion::kTransactionId)),
      m_revisionId(Int64Field(message, SPVersion::kRevisionId)),
      m_release(ReleaseNumberOf(message)),
      m_build(Int32Field(message, SPVersion::kBuild)),
      m_name(message.GetStringOr(SPVersion::kFriendlyName)) {}

FullVersion::FullVersion(const UpdatePatches::FullVersion& message) {
    if (const CNMessageBase* sp =
            PartOf<SPVersion>(message, UpdatePatches::FullVersion::kSPVersion)) {
        *this = FullVersion(_SPVersion(SPVersion(*sp)));
    }
    if (const CNMessageBase* up =
            PartOf<UpdatePack>(message, UpdatePatches::FullVersion::kCumulativeUpdatePackVersion)) {
        m_numbers[eUPNumber] = Int32Field(*up, UpdatePack::kPackNumber);
        m_numbers[eUPTransactionId] = Int64Field(*up, UpdatePack::kTransactionId);
        m_upName = up->GetStringOr(UpdatePack::kName);
    }
}
