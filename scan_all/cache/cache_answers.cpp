// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cache_answers.h"

#include "scan_all/result/result_line.h"
#include "text/json_string.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace scan_all {
namespace {

// The entries to answer for: those of `paths` in their order, or all.
std::vector<const CacheEntry*> entries_of(const std::vector<CacheEntry>& entries,
                                          const std::vector<std::string>& paths)
{
    // The pointers lead into `entries`, so the result is good only while that vector lives and is
    // not changed.
    std::vector<const CacheEntry*> chosen;
    if (paths.empty()) {
        for (const CacheEntry& entry : entries)
            chosen.push_back(&entry);
        return chosen;
    }
    std::unordered_map<std::string_view, const CacheEntry*> by_path;
    // emplace() leaves a path that is already there alone: of several entries with one path, the
    // first stands for it. The map's keys are views of the entries' own strings.
    for (const CacheEntry& entry : entries)
        by_path.emplace(entry.path, &entry);
    for (const std::string& path : paths) {
        // Paths are compared as given, byte for byte, without resolving links. One that no entry
        // has is passed over, and one given twice is chosen twice.
        if (const auto found = by_path.find(path); found != by_path.end())
            chosen.push_back(found->second);
    }
    return chosen;
}

// Only an answer that the path does not exist counts. Any other failure of stat(), such as a
// folder that may not be searched, proves nothing, and the module is not reported gone.
bool is_gone(const std::string& path) noexcept
{
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

void append_fingerprint_member(std::string& text, std::string_view key)
{
    if (key.empty())
        return;
    // The key is a digest already: its first eight bytes, in hexadecimal.
    static constexpr char kDigits[] = "0123456789abcdef";
    text += ",\"fingerprint\":\"";
    for (std::size_t i = 0; i < 8; ++i) {
        // The cast keeps a byte of 0x80 or more from turning negative, which would index before
        // kDigits: 0xAF gives 10 and 15, so "af". A key of fewer than eight bytes is filled up
        // with zeros, so that there are 16 digits in any case.
        const auto byte = static_cast<unsigned char>(i < key.size() ? key[i] : 0);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    text += '"';
}

std::string cached_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths,
                         const ScanCache::Warn& warn)
{
    std::string text;
    std::string more;  // one line's, reused
    for (const CacheEntry* entry : entries_of(entries, paths)) {
        if (entry->damaged) {
            warn("cache entry for '" + entry->path + "' is damaged; not listed");
            continue;
        }
        // Without this, a line would also carry the fingerprints of the lines before it.
        more.clear();
        append_fingerprint_member(more, entry->key);
        append_result_line(text, entry->unclosed_line, true, more);
    }
    return text;
}

std::string gone_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths)
{
    std::string text;
    // Every module once, though it may be kept with several kinds of line;
    // a path given stands for one entry.
    std::unordered_set<std::string_view> told;
    for (const CacheEntry* entry : entries_of(entries, paths)) {
        // The path is marked as told before the disk is looked at, so the first entry of a path
        // decides for its later ones, even when it turns out not to be gone.
        if (paths.empty() && !told.insert(entry->path).second)
            continue;
        // The resolved path is asked for first: a link that was removed while its bundle stayed
        // does not make the module gone.
        if (!is_gone(entry->canonical_path.empty() ? entry->path : entry->canonical_path))
            continue;
        text += "{\"path\":";
        textlib::append_json_string(text, textlib::to_utf8_lossy(entry->path));
        text += ",\"gone\":true}\n";
    }
    return text;
}

}  // namespace scan_all
