// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cache_answers.h"

#include "scan_all/result/result_line.h"
#include "text/json_string.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unordered_map>

namespace scan_all {
namespace {

// The entries to answer for: those of `paths` in their order, or all.
std::vector<const CacheEntry*> entries_of(const std::vector<CacheEntry>& entries,
                                          const std::vector<std::string>& paths)
{
    std::vector<const CacheEntry*> chosen;
    // The pointers returned lead into `entries`, so they hold only while that vector is neither
    // changed nor destroyed.
    if (paths.empty()) {
        for (const CacheEntry& entry : entries)
            chosen.push_back(&entry);
        return chosen;
    }
    std::unordered_map<std::string_view, const CacheEntry*> by_path;
    // emplace keeps the first entry when a path occurs twice. The table's keys are views of the
    // entries' own strings, so nothing is copied.
    for (const CacheEntry& entry : entries)
        by_path.emplace(entry.path, &entry);
    for (const std::string& path : paths) {
        if (const auto found = by_path.find(path); found != by_path.end())
            chosen.push_back(found->second);
    }
    return chosen;
}

bool is_gone(const std::string& path) noexcept
{
    struct stat info {};
    // stat() follows links, so a link whose target is missing counts as gone. Any other error,
    // such as EACCES, proves nothing about the bundle and leaves it out of the answer.
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

std::string key_fingerprint(std::string_view key)
{
    // 64-bit FNV-1a.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : key) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
        // fingerprint would differ between machines.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the right, lowest four bits first: a hash of 0x2f ends in "2f" after fourteen
    // zeros, so the length is always 16.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
    return text;
}

std::string fingerprint_member(std::string_view key)
{
    return key.empty() ? std::string() : ",\"fingerprint\":\"" + key_fingerprint(key) + "\"";
}

std::string cached_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths,
                         const ScanCache::Warn& warn)
{
    std::string text;
    for (const CacheEntry* entry : entries_of(entries, paths)) {
        if (entry->damaged)
            warn("cache entry for '" + entry->path + "' is damaged; not listed");
        else
            append_result_line(text, entry->unclosed_line, true, fingerprint_member(entry->key));
    }
    return text;
}

std::string gone_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths)
{
    std::string text;
    for (const CacheEntry* entry : entries_of(entries, paths)) {
        // An entry without a canonical path is looked up by its path as given.
        if (!is_gone(entry->canonical_path.empty() ? entry->path : entry->canonical_path))
            continue;
        text += "{\"path\":";
        // A path may hold bytes that are not UTF-8, which JSON cannot carry.
        textlib::append_json_string(text, textlib::to_utf8_lossy(entry->path));
        text += ",\"gone\":true}\n";
    }
    return text;
}

}  // namespace scan_all
