/*
 * Builds the table of all message classes once and answers lookups in it by definition, pair, tag,
 * element name or qualified name. Construction runs in fixed steps: the class tables are copied
 * into m_classes, missing tags and field hashes are derived, the indexes are filled, and fields
 * that name a class are linked to it. The indexes and links hold pointers into m_classes, so that
 * vector must not grow once it is filled. Table faults are gathered in m_problems and logged at
 * the end; they do not stop the build.
 */
#include "platform/msg/MessageCatalog.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "platform/msg/MsgLog.h"

namespace platform::msg {

namespace {

// Puts the subsystem in the high half and the index in the low half: (3, 5) gives
// 0x0000000300000005. The casts through uint32 stop a negative index from spreading its sign bits
// over the subsystem.
std::uint64_t PairKey(int subsystem, int index) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(subsystem)) << 32) |
           static_cast<std::uint32_t>(index);
}

// Field and class names become XML names: a letter or "_", then letters, digits and "_".
bool IsPlainName(const char* name) {
    // The null test must come first. An empty name fails too, since its terminator is neither a
    // letter nor an underscore. The casts to unsigned char are needed because isalpha is undefined
    // for negative values.
    if (name == nullptr || !(std::isalpha(static_cast<unsigned char>(*name)) || *name == '_')) {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') {
            return false;
        }
    }
    return true;
}

bool IsObjectType(FieldType type) {
    return type == FieldType::Object || type == FieldType::ObjectList;
}

}  // namespace

// A 32-bit FNV-1a hash folded to 24 bits. It depends only on the text and the attempt number, so a
// name yields the same value in every run.
std::uint32_t DeriveHash24(std::string_view text, unsigned attempt) {
    std::uint32_t hash = 0x811C9DC5u;
    auto mix = [&hash](unsigned char c) { hash = (hash ^ c) * 0x01000193u; };
    for (char c : text) {
        mix(static_cast<unsigned char>(c));
    }
    // Further attempts salt the text so that a collision moves to another value.
    for (unsigned a = attempt; a != 0; a >>= 8) {
        // Attempt 0 adds nothing and gives the plain hash. Attempt 1 mixes in '#' and 1; attempt
        // 256 takes two rounds, '#' and 0, then '#' and 1.
        mix(static_cast<unsigned char>('#'));
        mix(static_cast<unsigned char>(a & 0xFFu));
    }
    // Folds the top byte into the lowest one before cutting it off, so it still counts: 0xAB000001
    // becomes 0x0000AA.
    return (hash ^ (hash >> 24)) & 0xFFFFFFu;
}

// Built on the first call; the language makes that initialisation happen once even when threads
// race. The constructor must not call Instance itself, since it would re-enter the unfinished
// static.
const MessageCatalog& MessageCatalog::Instance() {
    static const MessageCatalog catalog(AllMessageFamilies(), KnownFieldNameHashes());
    return catalog;
}

MessageCatalog::MessageCatalog(std::span<const std::span<const ClassDef* const>> families,
                               std::span<const NamedHash> knownNames) {
    // The order matters: BuildIndexes needs the final tags for its tag index, and
    // ResolveObjectClasses looks names up in the indexes.
    Collect(families);
    ResolveTags();
    ResolveHashes(knownNames);
    BuildIndexes();
    ResolveObjectClasses();
    for (const std::string& problem : m_problems) {
        LogMsgError("MessageCatalog", "Message table fault: %s", problem.c_str());
    }
}

void MessageCatalog::Problem(std::string text) {
    m_problems.push_back(std::move(text));
}

// Makes one ResolvedClass for each named definition, with its fields sorted by position and a
// table that maps a position to its slot.
void MessageCatalog::Collect(std::span<const std::span<const ClassDef* const>> families) {
    size_t count = 0;
    for (const auto& family : families) {
        count += family.size();
    }
    m_classes.reserve(count);  // pointers into m_classes stay valid from here on
    for (const auto& family : families) {
        for (const ClassDef* def : family) {
            // Both names are joined into strings below, so an entry lacking either is reported and
            // skipped.
            if (def == nullptr || def->nameSpace == nullptr || def->name == nullptr) {
                Problem("a family lists a class without a name");
                continue;
            }
            // Only records faults; the class is added whatever the result.
            CheckClass(*def);
            ResolvedClass rc;
            rc.def = def;
            rc.qualifiedName = std::string(def->nameSpace) + "::" + def->name;
            rc.tagName = std::string("Tag_") + def->name;
            int maxPosition = 0;
            for (const FieldDef& f : def->fields) {
                ResolvedField field;
                // Keeps the address of the table row, so the tables have to outlive the catalog.
                field.def = &f;
                rc.fields.push_back(field);
                maxPosition = std::max(maxPosition, f.position);
            }
            std::sort(rc.fields.begin(), rc.fields.end(),
                      [](const ResolvedField& a, const ResolvedField& b) {
                          return a.def->position < b.def->position;
                      });
            // One entry per position from 0 to the highest, with -1 for gaps. Positions 1, 2 and 5
            // give -1, 0, 1, -1, -1, 2. A class without fields gets the single entry -1.
            rc.slotByPosition.assign(static_cast<size_t>(maxPosition) + 1, -1);
            for (size_t i = 0; i < rc.fields.size(); ++i) {
                int position = rc.fields[i].def->position;
                // A negative position cannot index the table, so such a field gets no entry in it.
                if (position >= 0) {
                    rc.slotByPosition[static_cast<size_t>(position)] = static_cast<std::int16_t>(i);
                }
            }
            m_classes.push_back(std::move(rc));
        }
    }
}

// Checks one table by itself; clashes between classes are found in ResolveTags.
void MessageCatalog::CheckClass(const ClassDef& def) {
    std::string who = std::string(def.nameSpace) + "::" + def.name;
    if (!IsPlainName(def.name) || !IsPlainName(def.nameSpace)) {
        Problem(who + ": class or namespace name is not a plain name");
    }
    // The subsystem has to fit in one byte because it forms the high byte of the tag.
    if (def.subsystem <= 0 || def.subsystem > 0xFF) {
        Problem(who + ": subsystem out of range");
    }
    // A tag of 0 means none is given. For subsystem 3, the tag 0x03ABCDEF passes, as its top byte
    // is 3.
    if (def.tag != 0 && (def.tag >> 24) != static_cast<std::uint32_t>(def.subsystem)) {
        Problem(who + ": the tag's high byte is not the subsystem");
    }
    std::set<int> positions;
    std::set<int> ids;
    std::set<std::uint32_t> hashes;
    std::set<std::string_view> names;
    // In each test below the insert comes last, so a value already found invalid is not remembered
    // as taken.
    for (const FieldDef& f : def.fields) {
        std::string field = who + " field " + std::to_string(f.position);
        // Position and id 0 occur in a few of the suite's classes; negative ones in none.
        if (f.position < 0 || f.position > 4096 || !positions.insert(f.position).second) {
            Problem(field + ": position invalid or repeated");
        }
        // Id 0 is accepted only for the field at position 0; at position 4 it is reported.
        if (f.id < 0 || (f.id == 0 && f.position != 0) || !ids.insert(f.id).second) {
            Problem(field + ": id invalid or repeated");
        }
        // Hash 0 means none is given, so it may repeat; other hashes must fit in 24 bits and be
        // unique within the class.
        if (f.hash > 0xFFFFFFu || (f.hash != 0 && !hashes.insert(f.hash).second)) {
            Problem(field + ": hash invalid or repeated");
        }
        if (!IsPlainName(f.name) || !names.insert(f.name).second) {
            Problem(field + ": name missing, repeated or not a plain name");
        }
        if (f.objectClass != nullptr && !IsObjectType(f.type)) {
            Problem(field + ": a class is named for a field that holds no object");
        }
    }
}

// Works in two passes. The first reserves every tag given in the tables, so a tag derived in the
// second can never take one that a later class lists.
void MessageCatalog::ResolveTags() {
    std::unordered_set<std::uint32_t> used;
    std::set<std::uint64_t> pairs;
    std::set<std::string_view> elements;
    for (ResolvedClass& rc : m_classes) {
        if (rc.def->tag != 0 && !used.insert(rc.def->tag).second) {
            Problem(rc.qualifiedName + ": tag given twice");
        }
        if (!pairs.insert(PairKey(rc.def->subsystem, rc.def->index)).second) {
            Problem(rc.qualifiedName + ": (subsystem, index) given twice");
        }
        // The element name leaves out the namespace, so classes of the same name in two namespaces
        // clash here.
        if (!elements.insert(rc.def->name).second) {
            Problem(rc.qualifiedName + ": class name used twice (the XML element name)");
        }
        rc.tag = rc.def->tag;
    }
    for (ResolvedClass& rc : m_classes) {
        if (rc.tag != 0) {
            continue;
        }
        std::uint32_t high = static_cast<std::uint32_t>(rc.def->subsystem & 0xFF) << 24;
        // Tries salted hashes until one is free. With subsystem 3 and a hash of 0x0000AA the tag
        // is 0x030000AA. A low part of 0 is passed over.
        for (unsigned attempt = 0;; ++attempt) {
            std::uint32_t low = DeriveHash24(rc.qualifiedName, attempt);
            std::uint32_t tag = high | low;
            if (low != 0 && used.insert(tag).second) {
                rc.tag = tag;
                break;
            }
        }
    }
}

void MessageCatalog::ResolveHashes(std::span<const NamedHash> knownNames) {
    // Given hashes, by field name, across all classes: equal names give equal hashes.
    std::unordered_map<std::string_view, std::uint32_t> givenByName;
    std::unordered_set<std::uint32_t> given;
    for (const NamedHash& known : knownNames) {
        given.insert(known.hash);
        // emplace keeps the first entry, so a known name wins over a different hash that a table
        // gives for the same name.
        givenByName.emplace(known.name, known.hash);
    }
    for (const ResolvedClass& rc : m_classes) {
        for (const ResolvedField& f : rc.fields) {
            if (f.def->hash != 0 && f.def->name != nullptr) {
                given.insert(f.def->hash);
                givenByName.emplace(f.def->name, f.def->hash);
            }
        }
    }
    for (ResolvedClass& rc : m_classes) {
        // Holds the hashes the class already gives before any is assigned, so an earlier field
        // cannot take the hash of a later one.
        std::unordered_set<std::uint32_t> inClass;
        for (const ResolvedField& f : rc.fields) {
            if (f.def->hash != 0) {
                inClass.insert(f.def->hash);
            }
        }
        for (ResolvedField& f : rc.fields) {
            if (f.def->hash != 0) {
                f.hash = f.def->hash;
                continue;
            }
            std::string_view name = f.def->name != nullptr ? f.def->name : "";
            auto same = givenByName.find(name);
            // The insert is also the test: if another field of this class holds the shared hash,
            // the field falls through to a derived one.
            if (same != givenByName.end() && inClass.insert(same->second).second) {
                f.hash = same->second;
                continue;
            }
            for (unsigned attempt = 0;; ++attempt) {
                std::uint32_t hash = DeriveHash24(name, attempt);
                // Also avoids hashes given in any other class, so a derived value never equals a
                // given one that belongs to a different name.
                if (hash != 0 && given.count(hash) == 0 && inClass.insert(hash).second) {
                    f.hash = hash;
                    break;
                }
            }
        }
    }
}

// emplace ignores a key that exists, so where classes share a pair, tag or name, the first one
// collected is found.
void MessageCatalog::BuildIndexes() {
    for (const ResolvedClass& rc : m_classes) {
        m_byDef.emplace(rc.def, &rc);
        m_byPair.emplace(PairKey(rc.def->subsystem, rc.def->index), &rc);
        m_byTag.emplace(rc.tag, &rc);
        m_byElement.emplace(rc.def->name, &rc);
        m_byQualified.emplace(rc.qualifiedName, &rc);
    }
}

// Runs as its own pass because a field may name a class that is collected later, or its own class.
void MessageCatalog::ResolveObjectClasses() {
    for (ResolvedClass& rc : m_classes) {
        for (ResolvedField& f : rc.fields) {
            if (f.def->objectClass == nullptr) {
                continue;
            }
            f.objectClass = FindByQualifiedName(f.def->objectClass);
            // The link stays null after the report, and CNMessageBase::ClassFits then accepts a
            // message of any class for this field.
            if (f.objectClass == nullptr) {
                Problem(rc.qualifiedName + " field " + std::to_string(f.def->position) +
                        ": unknown class " + f.def->objectClass);
            }
        }
    }
}

// Matches the address of the definition, not its contents, so a copy of the same table is not
// found this way. Like the other lookups it returns null without logging; callers report the
// failure.
const ResolvedClass* MessageCatalog::Find(const ClassDef* def) const {
    auto it = m_byDef.find(def);
    return it == m_byDef.end() ? nullptr : it->second;
}

const ResolvedClass* MessageCatalog::Find(int subsystem, int index) const {
    auto it = m_byPair.find(PairKey(subsystem, index));
    return it == m_byPair.end() ? nullptr : it->second;
}

// Finds derived tags as well as given ones, since the index is built from the resolved tag.
const ResolvedClass* MessageCatalog::FindByTag(std::uint32_t tag) const {
    auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? nullptr : it->second;
}

const ResolvedClass* MessageCatalog::FindByElementName(std::string_view name) const {
    auto it = m_byElement.find(name);
    return it == m_byElement.end() ? nullptr : it->second;
}

// Expects the namespace and the class name joined by "::", the form Collect builds and the tables
// use to name a field's class.
const ResolvedClass* MessageCatalog::FindByQualifiedName(std::string_view name) const {
    auto it = m_byQualified.find(name);
    return it == m_byQualified.end() ? nullptr : it->second;
}

}  // namespace platform::msg
