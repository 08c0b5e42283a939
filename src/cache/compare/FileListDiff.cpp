#include "src/cache/compare/FileListDiff.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>

#include "src/cache/compare/PageArena.h"

namespace upd::cache {

using UpdatePatches::File;

namespace {

// Entries per partition (of the longer list, on average) that keep a partition's table, entries
// and bytes within a core's own cache.
constexpr size_t kPartitionEntries = 2048;

// An entry's name, slashes for backslashes (the caller's list is rewritten in place; `scratch`
// is the caller's, reused so that a long list allocates nothing for it).
std::string_view NameOf(File& file, std::string& scratch) {
    const std::string* name = file.PeekString(File::kName);
    if (name != nullptr && name->find('\\') != std::string::npos) {
        scratch.assign(*name);
        std::replace(scratch.begin(), scratch.end(), '\\', '/');
        file.SetString(File::kName, scratch);
        name = file.PeekString(File::kName);
    }
    return name != nullptr ? std::string_view(*name) : std::string_view();
}

// An entry's checksum as the list has it; empty when none is available.
std::string_view ChecksumOf(const File& file) {
    const std::string* checksum = file.PeekString(File::kChecksum);
    return checksum != nullptr ? std::string_view(*checksum) : std::string_view();
}

uint64_t HashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

// One entry in its partition: where its name (then its lower-cased checksum) lies in the
// partition's bytes.
struct Placed {
    uint64_t hash = 0;
    size_t bytes = 0;
    size_t index = 0;  // its position in its list
    uint32_t nameSize = 0;
    uint32_t checksumSize = 0;
    bool available = false;  // the checksum is set and not empty
};

// The entries of both lists whose names hash to one partition, in list order, with their bytes.
struct Partition {
    explicit Partition(std::pmr::memory_resource* memory)
        : source(memory), target(memory), bytes(memory) {}

    std::pmr::vector<Placed> source;
    std::pmr::vector<Placed> target;
    std::pmr::string bytes;

    bool SameName(const Placed& a, const Placed& b) const {
        return a.hash == b.hash && a.nameSize == b.nameSize &&
               std::memcmp(bytes.data() + a.bytes, bytes.data() + b.bytes, a.nameSize) == 0;
    }
    bool SameChecksum(const Placed& a, const Placed& b) const {
        return a.checksumSize == b.checksumSize &&
               std::memcmp(bytes.data() + a.bytes + a.nameSize, bytes.data() + b.bytes + b.nameSize,
                           a.checksumSize) == 0;
    }
};

// 2^bits partitions, chosen by the top bits of an entry's hash (the tables use the low ones).
class Partitions {
  public:
    explicit Partitions(size_t entries)
        : m_bits(entries <= kPartitionEntries
                     ? 0
                     : static_cast<int>(std::bit_width((entries - 1) / kPartitionEntries))) {}
    size_t Count() const { return size_t{1} << m_bits; }
    size_t Of(uint64_t hash) const { return m_bits == 0 ? 0 : hash >> (64 - m_bits); }

  private:
    int m_bits;
};

// What one partition will hold of both lists.
struct Demand {
    size_t source = 0;  // entries
    size_t target = 0;
    size_t bytes = 0;  // of names and checksums
};

// Rewrites a list's names and counts what each partition will hold of it, so that every
// partition gets exactly its room before anything is copied: room guessed from an average
// would be too small for lists whose later names are longer, and too large (pages the system
// must still provide) for the rest.
void Measure(std::vector<File>& files, bool isSource, const Partitions& parts,
             std::vector<Demand>& demand) {
    std::string scratch;
    for (File& file : files) {
        const std::string_view name = NameOf(file, scratch);
        Demand& part = demand[parts.Of(HashOf(name))];
        ++(isSource ? part.source : part.target);
        part.bytes += name.size() + ChecksumOf(file).size();
    }
}

// Reads a list in order, copying each entry into the partition of its name.
void Place(std::vector<File>& files, bool isSource, const Partitions& parts,
           std::vector<Partition>& partitions) {
    std::string scratch;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string_view name = NameOf(files[i], scratch);
        const std::string_view checksum = ChecksumOf(files[i]);
        const uint64_t hash = HashOf(name);
        Partition& part = partitions[parts.Of(hash)];
        Placed& entry = (isSource ? part.source : part.target).emplace_back();
        entry.hash = hash;
        entry.index = i;
        entry.bytes = part.bytes.size();
        entry.nameSize = static_cast<uint32_t>(name.size());
        entry.checksumSize = static_cast<uint32_t>(checksum.size());
        entry.available = !checksum.empty();
        part.bytes.resize(entry.bytes + name.size() + checksum.size());
        char* out = part.bytes.data() + entry.bytes;
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        for (const char c : checksum)
            *out++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// What the source says of one name (kept at the name's first source entry of the partition).
struct NameState {
    bool available = false;         // some source entry of the name has a checksum
    bool seen = false;              // the target has the name
    const Placed* found = nullptr;  // the target's last entry of the name
};

// Matches one partition: the source's names in a small open-addressing table, then the target's
// entries looked up in it, then each source entry decided.
class PartitionMatch {
  public:
    explicit PartitionMatch(FileListDiff& diff) : m_diff(diff) {}

    void Run(const Partition& part) {
        m_part = &part;
        const Placed* source = part.source.data();
        const size_t sourceCount = part.source.size();
        const Placed* target = part.target.data();
        const size_t targetCount = part.target.size();
        m_mask = std::bit_ceil(std::max<size_t>(8, 2 * sourceCount)) - 1;
        m_table.assign(m_mask + 1, 0);
        m_first.resize(sourceCount);
        m_names.assign(sourceCount, NameState{});
        m_source = source;
        for (size_t k = 0; k < sourceCount; ++k) {
            m_first[k] = FindOrAdd(k);
            m_names[m_first[k]].available |= source[k].available;
        }
        for (size_t t = 0; t < targetCount; ++t) {
            const Placed& entry = target[t];
            const size_t k = Find(entry);
            if (k == kNone) {
                m_diff.gone[entry.index] = true;
                continue;
            }
            NameState& name = m_names[k];
            if (!name.available)
                m_diff.unknown[entry.index] = true;
            name.seen = true;
            name.found = &entry;
        }
        for (size_t k = 0; k < sourceCount; ++k) {
            const Placed& entry = source[k];
            const NameState& name = m_names[m_first[k]];
            if (entry.available &&
                (!name.seen || !name.found->available || !m_part->SameChecksum(*name.found, entry)))
                m_diff.send[entry.index] = true;
        }
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The first source entry of the name, by linear probing from the hash's low bits.
    size_t Find(const Placed& entry) const {
        for (size_t at = entry.hash & m_mask;; at = (at + 1) & m_mask) {
            const uint32_t slot = m_table[at];
            if (slot == 0)
                return kNone;
            if (m_part->SameName(m_source[slot - 1], entry))
                return slot - 1;
        }
    }
    size_t FindOrAdd(size_t k) {
        const Placed& entry = m_source[k];
        for (size_t at = entry.hash & m_mask;; at = (at + 1) & m_mask) {
            const uint32_t slot = m_table[at];
            if (slot == 0) {
                m_table[at] = static_cast<uint32_t>(k + 1);
                return k;
            }
            if (m_part->SameName(m_source[slot - 1], entry))
                return slot - 1;
        }
    }

    const Partition* m_part = nullptr;
    FileListDiff& m_diff;
    const Placed* m_source = nullptr;
    size_t m_mask = 0;
    std::vector<uint32_t> m_table;   // a source entry + 1; 0 is free
    std::vector<size_t> m_first;     // per source entry: the first source entry of its name
    std::vector<NameState> m_names;  // used at first entries
};

}  // namespace

FileListDiff DiffFileLists(std::vector<File>& source, std::vector<File>& target) {
    FileListDiff diff;
    diff.send.assign(source.size(), false);
    diff.gone.assign(target.size(), false);
    diff.unknown.assign(target.size(), false);
    const Partitions parts(std::max(source.size(), target.size()));
    std::vector<Demand> demand(parts.Count());
    Measure(source, true, parts, demand);
    Measure(target, false, parts, demand);
    // All partitions lie in one arena of large pages (an arena the system refused falls back
    // to the heap).
    size_t room = 0;
    for (const Demand& part : demand)
        room += (part.source + part.target) * sizeof(Placed) + part.bytes +
                3 * alignof(std::max_align_t);
    const PageArena arena(room);
    std::pmr::monotonic_buffer_resource memory =
        arena.Size() != 0 ? std::pmr::monotonic_buffer_resource(arena.Data(), arena.Size())
                          : std::pmr::monotonic_buffer_resource();
    std::vector<Partition> partitions;
    partitions.reserve(parts.Count());
    for (const Demand& want : demand) {
        Partition& part = partitions.emplace_back(&memory);
        part.source.reserve(want.source);
        part.target.reserve(want.target);
        part.bytes.reserve(want.bytes);
    }
    Place(source, true, parts, partitions);
    Place(target, false, parts, partitions);
    PartitionMatch match(diff);
    for (const Partition& part : partitions) match.Run(part);
    return diff;
}

}  // namespace upd::cache
