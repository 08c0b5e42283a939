/*
 * Reads a tar archive back through three independent readers so that a test can check what a
 * writer produced. Python's tarfile runs in a child process and libarchive runs in this one; both
 * reduce their view to the same Entry fields, so their lists can be compared directly. GNU tar is
 * judged by exit codes and its printed output instead.
 */
#include "tests/shared/archive/TarTestSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <sstream>

#include "tests/support/Process.h"

namespace tartest {

std::vector<Entry> ReadWithPython(const std::filesystem::path& archive, std::string& error) {
    // Prints one line per member: kind, size, link target and name, with tabs between. Mode 'r:'
    // accepts an uncompressed archive only. The name goes out as raw bytes through
    // surrogateescape, so a name that is not valid UTF-8 keeps its bytes.
    const std::string script =
        "import sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'r:') as t:\n"
        "    for m in t.getmembers():\n"
        "        kind = 'd' if m.isdir() else 'l' if m.issym() else 'f' if m.isreg() else '?'\n"
        "        sys.stdout.buffer.write(('%s\\t%d\\t%s\\t' % (kind, m.size, m.linkname)).encode()"
        " + m.name.encode('utf-8', 'surrogateescape') + b'\\n')\n";
    const auto result = testsupport::RunCommand({"python3", "-c", script, archive.string()});
    std::vector<Entry> entries;
    if (result.exitCode != 0) {
        error = result.output;
        return entries;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Entry e;
        std::string kind, size;
        std::getline(fields, kind, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, e.link, '\t');
        // The name is the last field and is read to the end of the line, so a tab inside it stays
        // part of the name.
        std::getline(fields, e.name);
        e.type = kind.empty() ? '?' : kind[0];
        e.size = std::stoll(size);
        entries.push_back(e);
    }
    return entries;
}

std::vector<Entry> ReadWithLibarchive(const std::filesystem::path& archive, std::string& error) {
    std::vector<Entry> entries;
    struct archive* a = archive_read_new();
    // Just the tar format is enabled and no decompression filter, which matches the 'r:' mode of
    // the Python reader.
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, archive.c_str(), 10240) != ARCHIVE_OK) {
        // The error text belongs to the handle, so it has to be copied before the handle is freed.
        error = archive_error_string(a);
        archive_read_free(a);
        return entries;
    }
    struct archive_entry* entry;
    int rc;
    // Stops at the first status other than ARCHIVE_OK, so a mere warning also ends the listing.
    // Entries read before that stay in the result.
    while ((rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        Entry e;
        e.name = archive_entry_pathname(entry);
        const auto type = archive_entry_filetype(entry);
        e.type = type == AE_IFDIR ? 'd' : type == AE_IFLNK ? 'l' : type == AE_IFREG ? 'f' : '?';
        e.size = archive_entry_size(entry);
        // Null for an entry that is not a symbolic link; its link field then stays empty.
        if (const char* link = archive_entry_symlink(entry))
            e.link = link;
        archive_read_data_skip(a);
        entries.push_back(e);
    }
    // End of archive is the normal way out of the loop; another status fills the error, with a
    // fixed text when libarchive has none.
    if (rc != ARCHIVE_EOF)
        error = archive_error_string(a) != nullptr ? archive_error_string(a) : "read failed";
    archive_read_free(a);
    return entries;
}

bool ListAndExtractWithGnuTar(const std::filesystem::path& archive,
                              const std::filesystem::path& into, std::string& output) {
    // tar -C needs an existing folder to change into.
    std::filesystem::create_directories(into);
    const auto list = testsupport::RunCommand({"tar", "-tvf", archive.string()});
    const auto extract =
        testsupport::RunCommand({"tar", "-xf", archive.string(), "-C", into.string()});
    // Extraction runs even when the listing failed, so the output holds what both commands
    // printed.
    output = list.output + extract.output;
    return list.exitCode == 0 && extract.exitCode == 0;
}

}  // namespace tartest
