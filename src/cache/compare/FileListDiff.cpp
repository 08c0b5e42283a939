#include "src/cache/compare/FileListDiff.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/cache/compare/PageArena.h"

namespace upd::cache {

using UpdatePatches::File;

namespace {

// Entries per partition (of the longer list, on average) that keep a partition's table, entries
// and bytes within a core's own cache.
constexpr size_t kPartitionEntries = 2048;

// The bytes of one placed entry for a name of about 64 characters and a short checksum.
constexpr size_t kTypicalRecordBytes = 96;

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

// One entry as its partition keeps it: this header, then its name, then its checksum in lower
// case, padded to a multiple of 4 bytes. A partition's entries of one list lie one after the
// other, so that placing them writes and matching them reads a few runs of bytes front to back,
// and the fewer bytes an entry takes the fewer of them travel from memory.
struct Record {
    uint32_t hash;   // the low half of the name's hash (its high bits chose the partition)
    uint32_t index;  // the entry's position in its list
    uint32_t nameSize;
    uint32_t checksumSize;  // 0: no checksum available

    const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
    const char* Checksum() const { return Name() + nameSize; }
    bool Available() const { return checksumSize != 0; }
};

size_t RecordSize(size_t nameSize, size_t checksumSize) {
    return (sizeof(Record) + nameSize + checksumSize + 3) & ~size_t{3};
}

bool SameName(const Record& a, const Record& b) {
    return a.hash == b.hash && a.nameSize == b.nameSize &&
           std::memcmp(a.Name(), b.Name(), a.nameSize) == 0;
}

bool SameChecksum(const Record& a, const Record& b) {
    return a.checksumSize == b.checksumSize &&
           std::memcmp(a.Checksum(), b.Checksum(), a.checksumSize) == 0;
}

// The records of one list that fall into one partition, in list order: blocks taken from the
// arena as they fill, so that nothing has to be counted before it is placed.
class RecordRun {
  public:
    // Room for a record of `size` bytes at the end of the run.
    void* Append(PageArena& arena, size_t size) {
        if (static_cast<size_t>(m_end - m_free) < size) {
            NewBlock(arena, size);
        }
        void* record = m_free;
        m_free += size;
        ++m_count;
        return record;
    }

    size_t Count() const { return m_count; }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const Block* block = m_first; block != nullptr; block = block->next) {
            const char* at = reinterpret_cast<const char*>(block + 1);
            const char* end = block == m_last ? m_free : block->end;
            while (at < end) {
                const Record& record = *reinterpret_cast<const Record*>(at);
                visit(record);
                at += RecordSize(record.nameSize, record.checksumSize);
            }
        }
    }

  private:
    // A block's header; its records follow it.
    struct Block {
        Block* next = nullptr;
        char* end = nullptr;  // after its last record, once the next block is started
    };
    // Large enough that a partition of a long list takes few blocks, small enough that the
    // unfilled ends of all partitions' last blocks stay small beside the lists.
    static constexpr size_t kBlockBytes = size_t{16} << 10;

    void NewBlock(PageArena& arena, size_t size) {
        const size_t bytes = std::max(kBlockBytes, sizeof(Block) + size);
        Block* block = new (arena.Allocate(bytes, alignof(Block))) Block;
        if (m_last != nullptr) {
            m_last->end = m_free;
            m_last->next = block;
        } else {
            m_first = block;
        }
        m_last = block;
        m_free = reinterpret_cast<char*>(block + 1);
        m_end = reinterpret_cast<char*>(block) + bytes;
    }

    Block* m_first = nullptr;
    Block* m_last = nullptr;
    char* m_free = nullptr;  // in the last block
    char* m_end = nullptr;
    size_t m_count = 0;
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

// Sizes a record keeps in 32 bits. A list of 2^32 entries, or a name of 4 GiB, would take more
// memory than this server has; the limit is checked rather than assumed all the same.
uint32_t Size32(size_t size) {
    if (size > UINT32_MAX) {
        throw std::length_error("file list too long to compare");
    }
    return static_cast<uint32_t>(size);
}

// Reads a list once, in order: rewrites its names and copies each entry into the run of its
// name's partition.
void Place(std::vector<File>& files, const Partitions& parts, std::vector<RecordRun>& runs,
           PageArena& arena) {
    Size32(files.size());
    std::string scratch;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string_view name = NameOf(files[i], scratch);
        const std::string_view checksum = ChecksumOf(files[i]);
        const uint32_t nameSize = Size32(name.size());
        const uint32_t checksumSize = Size32(checksum.size());
        const uint64_t hash = HashOf(name);
        void* room = runs[parts.Of(hash)].Append(arena, RecordSize(nameSize, checksumSize));
        Record* entry = new (room)
            Record{static_cast<uint32_t>(hash), static_cast<uint32_t>(i), nameSize, checksumSize};
        char* out = reinterpret_cast<char*>(entry + 1);
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        for (const char c : checksum)
            *out++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// Matches one partition: the source's names in a small open-addressing table, then the target's
// entries looked up in it, then each source entry decided.
class PartitionMatch {
  public:
    explicit PartitionMatch(FileListDiff& diff) : m_diff(diff) {}

    void Run(const RecordRun& source, const RecordRun& target) {
        m_mask = std::bit_ceil(std::max<size_t>(8, 2 * source.Count())) - 1;
        m_table.assign(m_mask + 1, 0);
        m_names.clear();
        m_names.reserve(source.Count());
        m_nameOf.clear();
        m_nameOf.reserve(source.Count());
        source.ForEach([this](const Record& entry) {
            const uint32_t name = FindOrAdd(entry);
            m_nameOf.push_back(name);
            m_names[name].available |= entry.Available();
        });
        target.ForEach([this](const Record& entry) {
            const uint32_t k = Find(entry);
            if (k == kNone) {
                m_diff.gone[entry.index] = true;
                return;
            }
            NameState& name = m_names[k];
            if (!name.available)
                m_diff.unknown[entry.index] = true;
            name.found = &entry;
        });
        size_t k = 0;
        source.ForEach([this, &k](const Record& entry) {
            const NameState& name = m_names[m_nameOf[k++]];
            if (entry.Available() && (name.found == nullptr || !name.found->Available() ||
                                      !SameChecksum(*name.found, entry)))
                m_diff.send[entry.index] = true;
        });
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // What the source says of one name.
    struct NameState {
        const Record* first = nullptr;  // the source's first entry of the name
        const Record* found = nullptr;  // the target's last entry of the name; null: none
        bool available = false;         // some source entry of the name has a checksum
    };

    // The name's number, by linear probing from the hash's low bits; kNone when the source does
    // not have it.
    uint32_t Find(const Record& entry) const {
        for (size_t at = entry.hash & m_mask;; at = (at + 1) & m_mask) {
            const uint32_t slot = m_table[at];
            if (slot == 0)
                return kNone;
            if (SameName(*m_names[slot - 1].first, entry))
                return slot - 1;
        }
    }
    uint32_t FindOrAdd(const Record& entry) {
        for (size_t at = entry.hash & m_mask;; at = (at + 1) & m_mask) {
            const uint32_t slot = m_table[at];
            if (slot == 0) {
                m_names.push_back({&entry});
                m_table[at] = static_cast<uint32_t>(m_names.size());
                return static_cast<uint32_t>(m_names.size() - 1);
            }
            if (SameName(*m_names[slot - 1].first, entry))
                return slot - 1;
        }
    }

    FileListDiff& m_diff;
    size_t m_mask = 0;
    std::vector<uint32_t> m_table;   // a name's number + 1; 0 is free
    std::vector<NameState> m_names;  // by number, in the order the source first names them
    std::vector<uint32_t> m_nameOf;  // per source entry of the partition: its name's number
};

// Gives the arena's memory up when the comparison ends, however it ends.
class ArenaUse {
  public:
    explicit ArenaUse(PageArena& arena) : m_arena(arena) {}
    ~ArenaUse() { m_arena.Reset(); }
    ArenaUse(const ArenaUse&) = delete;
    ArenaUse& operator=(const ArenaUse&) = delete;

  private:
    PageArena& m_arena;
};

}  // namespace

FileListDiff DiffFileLists(std::vector<File>& source, std::vector<File>& target,
                           PageArena& memory) {
    FileListDiff diff;
    diff.send.assign(source.size(), false);
    diff.gone.assign(target.size(), false);
    diff.unknown.assign(target.size(), false);
    const Partitions parts(std::max(source.size(), target.size()));
    const ArenaUse use(memory);
    // A first region sized for names of typical length; longer ones map more as needed.
    memory.Expect((source.size() + target.size()) * kTypicalRecordBytes);
    std::vector<RecordRun> sourceRuns(parts.Count());
    std::vector<RecordRun> targetRuns(parts.Count());
    Place(source, parts, sourceRuns, memory);
    Place(target, parts, targetRuns, memory);
    PartitionMatch match(diff);
    for (size_t p = 0; p < parts.Count(); ++p) match.Run(sourceRuns[p], targetRuns[p]);
    return diff;
}

}  // namespace upd::cache
