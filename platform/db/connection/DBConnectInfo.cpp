/*
 * Reads a connection string into an engine, a target, a pooling key and an access mode, and masks
 * passwords in strings meant for logs. The prefix picks the engine, and SQLite paths are then
 * settled against the instance home so that one file gets one key. The access mode is process-wide
 * state copied into each result at parsing, so it has to be set before the strings it should
 * govern are parsed.
 */
#include "platform/db/connection/DBConnectInfo.h"

#include "platform/base/InstanceHome.h"
#include "platform/db/DBLog.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace platform::db {
namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::atomic<DBAccess> g_access{DBAccess::CreateReadWrite};

// A relative SQLite path is taken below the instance home; SQLite's own names (":memory:", "file:"
// URIs) stay as they are.
std::string SQLitePath(const std::string& path) {
    if (path.empty() || path == ":memory:" || StartsWith(path, "file:"))
        return path;
    const std::filesystem::path given(path);
    const std::filesystem::path home = platform::base::InstanceHome();
    if (given.is_absolute() || home.empty())
        return path;
    return (home / given).lexically_normal().string();
}

}  // namespace

void SetDBAccess(DBAccess access) {
    g_access.store(access);
}

DBAccess CurrentDBAccess() {
    return g_access.load();
}

bool ParseConnectionString(const std::string& text, DBConnectInfo* out, std::string* err) {
    // Filled locally and copied out only at the end, so a failed parse leaves `*out` untouched.
    DBConnectInfo info;
    info.key = text;
    if (text.empty()) {
        if (err)
            *err = "empty database connection string";
        return false;
    }
    // Tested before "postgresql:", which also matches these URIs and would cut off the scheme that
    // the connection code recognises them by.
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        info.engine = DBEngine::PostgreSQL;
        info.target = text;
    } else if (StartsWith(text, "postgresql:")) {
        info.engine = DBEngine::PostgreSQL;
        info.target = text.substr(11);
    } else if (StartsWith(text, "pg:")) {
        info.engine = DBEngine::PostgreSQL;
        info.target = text.substr(3);
    } else if (StartsWith(text, "sqlite3:")) {
        info.target = text.substr(8);
    } else if (StartsWith(text, "sqlite:")) {
        info.target = text.substr(7);
    } else if (text.find('=') != std::string::npos) {
        // Reached only without a known prefix: "a=b.db" is taken as PostgreSQL, while
        // "sqlite:a=b.db" still names a file.
        info.engine = DBEngine::PostgreSQL;
        info.target = text;
    } else {
        info.target = text;
    }
    if (info.target.empty()) {
        if (err)
            *err = "the database connection string names no database";
        return false;
    }
    // The path is later put between double quotes for SOCI, where a quote inside would end it
    // early.
    if (info.engine == DBEngine::SQLite && info.target.find('"') != std::string::npos) {
        if (err)
            *err = "a database file name may not hold a double quote";
        return false;
    }
    info.access = CurrentDBAccess();
    if (info.engine == DBEngine::SQLite) {
        // Pooled connections are told apart by the file they open and how.
        info.target = SQLitePath(info.target);
        // Built from the settled path, so "sqlite:a.db" and "a.db" share one key.
        info.key = "sqlite3:" + info.target;
    }
    // Keeps read-only connections from sharing a key with writable ones.
    if (info.access == DBAccess::ReadOnly)
        info.key += " (read-only)";
    *out = info;
    return true;
}

std::string RedactConnectionString(const std::string& text) {
    // The expressions below recurse once per character they match, so a very long text (no
    // real connection string comes near this) could exhaust the stack: such a text is not shown.
    constexpr std::size_t kLongestShownText = 1024;
    if (text.size() > kLongestShownText) {
        DBLogError("RedactConnectionString",
                   "A connection string of %zu characters is longer than %zu; not shown",
                   text.size(), kLongestShownText);
        return "(connection string of " + std::to_string(text.size()) + " characters, not shown)";
    }
    // The quoted form is tried first, so "password='a b' host=x" becomes "password=**** host=x"
    // with no part of the value left.
    static const std::regex kv(R"((password\s*=\s*)('([^'\\]|\\.)*'|\S+))", std::regex::icase);
    static const std::regex uri(R"((://[^:/@]*:)[^@]*@)");
    std::string out = std::regex_replace(text, kv, "$1****");
    return std::regex_replace(out, uri, "$1****@");
}

}  // namespace platform::db

namespace platform::db {

std::string DefaultDatabaseFile() {
    const std::filesystem::path home = platform::base::InstanceHome();
    // Without a home this gives "./updatepatches.db", below the current folder.
    return ((home.empty() ? std::filesystem::path(".") : home) / "updatepatches.db").string();
}

}  // namespace platform::db
