#include "src/layout/convert/CarriedOverCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/fs/CZuDirectory.h"

namespace upd::layout::convert {

namespace {

namespace io = platform::base;

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISREG(mode))
        return "a file";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "neither a file, a folder nor a link";
}

// Whether two files (never read through a link) hold the same bytes: 0 with `same` set, or errno.
int SameBytes(const std::string& a, const std::string& b, bool& same) {
    // O_NONBLOCK: a file swapped for a pipe meanwhile must not hang the check.
    const io::UniqueFd first = io::OpenNoFollow(a.c_str(), O_RDONLY | O_NONBLOCK);
    if (!first.valid())
        return errno;
    const io::UniqueFd second = io::OpenNoFollow(b.c_str(), O_RDONLY | O_NONBLOCK);
    if (!second.valid())
        return errno;
    struct stat one {};
    struct stat two {};
    if (::fstat(first.get(), &one) != 0 || ::fstat(second.get(), &two) != 0)
        return errno;
    same = one.st_size == two.st_size;
    if (!same)
        return 0;
    // Buffers as large as the file and one byte more (to see its end in one read), 256 KiB at
    // most, and not cleared: a cache holds thousands of small files, and two cleared buffers of
    // the largest size for each cost more than reading and comparing it. A file that grew since
    // its size was taken is read on to its end all the same.
    constexpr size_t kMostAtOnce = 256 * 1024;
    const size_t size = std::min(static_cast<size_t>(one.st_size) + 1, kMostAtOnce);
    const auto left = std::make_unique_for_overwrite<char[]>(size);
    const auto right = std::make_unique_for_overwrite<char[]>(size);
    while (same) {
        size_t got = 0;
        size_t gotToo = 0;
        if (const int err = io::ReadAll(first.get(), left.get(), size, &got); err != 0)
            return err;
        if (const int err = io::ReadAll(second.get(), right.get(), size, &gotToo); err != 0)
            return err;
        same = got == gotToo && std::memcmp(left.get(), right.get(), got) == 0;
        if (got < size)
            break;
    }
    return 0;
}

int LinkText(const std::string& path, std::string& text) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return errno;
    text.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
}

// What stands at `place` instead of the source's entry `from` (of mode `mode`): "" when it is the
// same, else why it is not, naming the place; or errno in `error`.
std::string Difference(const std::string& from, mode_t mode, const std::string& place,
                       const struct stat& there, int& error) {
    const std::string at = " [" + place + "]";
    if ((mode & S_IFMT) != (there.st_mode & S_IFMT)) {
        const std::string what =
            KindOf(mode) + "; at its place" + at + " is " + KindOf(there.st_mode);
        return S_ISDIR(mode) ? what + ", which cannot be merged into" : what;
    }
    if (S_ISREG(mode)) {
        bool same = false;
        error = SameBytes(from, place, same);
        return same ? "" : "a file; the file at its place" + at + " holds other bytes";
    }
    if (S_ISLNK(mode)) {
        std::string mine;
        std::string theirs;
        error = LinkText(from, mine);
        if (error == 0)
            error = LinkText(place, theirs);
        return mine == theirs
                   ? ""
                   : "a symbolic link; the link at its place" + at + " names another target";
    }
    return "neither a file, a folder nor a link; not carried over";
}

int Compare(const std::string& source, const std::string& place, std::vector<Clash>& clashes,
            const std::function<bool(const std::string&)>& skip, int levels) {
    if (levels < 0)
        return ELOOP;
    std::vector<std::string> names;
    {
        io::DirHolder dir = io::OpenDir(io::OpenNoFollow(source.c_str(), O_RDONLY | O_DIRECTORY));
        if (!dir)
            return errno;
        if (const int err = io::ReadNames(dir.get(), names); err != 0)
            return err;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (skip && skip(name))
            continue;
        const std::string from = source + "/" + name;
        const std::string to = place + "/" + name;
        struct stat here {};
        struct stat there {};
        if (::lstat(from.c_str(), &here) != 0)
            return errno;
        if (::lstat(to.c_str(), &there) != 0) {
            if (errno != ENOENT)
                return errno;
            clashes.push_back({from, KindOf(here.st_mode) + "; nothing at its place [" + to +
                                         "]: not carried over"});
            continue;
        }
        if (S_ISDIR(here.st_mode) && S_ISDIR(there.st_mode)) {
            if (const int err = Compare(from, to, clashes, {}, levels - 1); err != 0)
                return err;
            continue;
        }
        int error = 0;
        const std::string why = Difference(from, here.st_mode, to, there, error);
        if (error != 0)
            return error;
        if (!why.empty())
            clashes.push_back({from, why});
    }
    return 0;
}

}  // namespace

int FindClashes(const std::string& source, const std::string& place, std::vector<Clash>& clashes,
                const std::function<bool(const std::string&)>& skip) {
    return Compare(source, place, clashes, skip, CZuDirectory::kMaxWalkDepth);
}

}  // namespace upd::layout::convert
