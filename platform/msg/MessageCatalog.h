#pragma once
// The catalog of every message class, with tag ids and field hashes resolved.
//
// Built once, on first use, from the family tables listed in MessageFamilies.cpp. Values given by
// a table are used as given. Missing tag ids are derived from the qualified class name, missing
// field hashes from the field name (so equal names give equal hashes, as with the given values);
// a derived value never equals a given one, nor another value of the same kind in use. The
// derivation walks the classes in catalog order, so it is deterministic; the test of pinned
// values in tests/platform/msg shows any change.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "platform/base/Export.h"

#include "platform/msg/MessageTable.h"

namespace platform::msg {

struct ResolvedClass;

// A field name with the hash the system's documents give it.
struct NamedHash {
    const char* name;
    std::uint32_t hash;
};

struct ResolvedField {
    const FieldDef* def = nullptr;
    std::uint32_t hash = 0;
    const ResolvedClass* objectClass = nullptr;  // Object/ObjectList of one class; null = any
};

struct ResolvedClass {
    const ClassDef* def = nullptr;
    std::uint32_t tag = 0;
    std::string qualifiedName;                 // "UpdatePatches::FilesForRel"
    std::string tagName;                       // "Tag_FilesForRel"
    std::vector<ResolvedField> fields;         // ordered by position
    std::vector<std::int16_t> slotByPosition;  // position -> index into fields, -1 when none

    // Index of the field at a position, or -1.
    int SlotOf(int position) const {
        if (position < 0 || position >= static_cast<int>(slotByPosition.size())) {
            return -1;
        }
        return slotByPosition[static_cast<size_t>(position)];
    }
};

class MessageCatalog {
  public:
    // The process-wide catalog (built on first call, thread-safe).
    UPD_EXPORT static const MessageCatalog& Instance();

    // Builds a catalog from explicit families and field-name hashes known from classes that have
    // no table here; used by Instance() and by tests.
    MessageCatalog(std::span<const std::span<const ClassDef* const>> families,
                   std::span<const NamedHash> knownNames);
    MessageCatalog(const MessageCatalog&) = delete;
    MessageCatalog& operator=(const MessageCatalog&) = delete;

    const ResolvedClass* Find(const ClassDef* def) const;
    const ResolvedClass* Find(int subsystem, int index) const;
    UPD_EXPORT const ResolvedClass* FindByTag(std::uint32_t tag) const;
    const ResolvedClass* FindByElementName(std::string_view name) const;
    UPD_EXPORT const ResolvedClass* FindByQualifiedName(std::string_view name) const;

    const std::vector<ResolvedClass>& Classes() const { return m_classes; }

    // Faults found in the tables (duplicate index, tag, hash, unknown class...); empty when sound.
    const std::vector<std::string>& Problems() const { return m_problems; }

  private:
    void Collect(std::span<const std::span<const ClassDef* const>> families);
    void CheckClass(const ClassDef& def);
    void ResolveTags();
    void ResolveHashes(std::span<const NamedHash> knownNames);
    void ResolveObjectClasses();
    void BuildIndexes();
    void Problem(std::string text);

    std::vector<ResolvedClass> m_classes;
    std::vector<std::string> m_problems;
    std::unordered_map<const ClassDef*, const ResolvedClass*> m_byDef;
    std::unordered_map<std::uint64_t, const ResolvedClass*> m_byPair;
    std::unordered_map<std::uint32_t, const ResolvedClass*> m_byTag;
    std::unordered_map<std::string_view, const ResolvedClass*> m_byElement;
    std::unordered_map<std::string_view, const ResolvedClass*> m_byQualified;
};

// The 24-bit name hash used for derived values (FNV-1a folded to 24 bits).
std::uint32_t DeriveHash24(std::string_view text, unsigned attempt);

// The family tables of the process-wide catalog, and the hashes of field names that documents
// give for classes without a table yet (MessageFamilies.cpp).
std::span<const std::span<const ClassDef* const>> AllMessageFamilies();
std::span<const NamedHash> KnownFieldNameHashes();

}  // namespace platform::msg
