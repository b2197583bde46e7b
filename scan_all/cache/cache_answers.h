// SPDX-License-Identifier: GPL-3.0-or-later
// What the cache says without a scan: the lines it holds, the modules it
// knows that are gone, and the fingerprint of a module's key, by which a
// host tells that a module changed since it last looked.
#pragma once

#include "scan_all/cache/scan_cache.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// Appends the member that a line of a run with a cache has after its
// unclosed object and before "index" and "cached": ,"fingerprint":"..." with
// 16 lowercase hexadecimal digits of `key` (CacheKey::bytes, a digest), which
// change when the key does; nothing for an empty key. Not a secret, and no
// proof: a fingerprint, not the key.
void append_fingerprint_member(std::string& text, std::string_view key);

// The lines that a run would print for the modules `paths` (every module
// of the cache when empty, in its order), from `entries` (of the run's kind
// of line) and marked cached, with their fingerprints; a path that they do
// not hold gets no line, nor one whose entry is damaged, which `warn` is
// told of.
std::string cached_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths,
                         const ScanCache::Warn& warn);

// {"path":…,"gone":true} once for each of `paths` (every module of the cache
// when empty) that `entries` (of any kind of line) hold and whose bundle is
// gone from the disk.
std::string gone_lines(const std::vector<CacheEntry>& entries, const std::vector<std::string>& paths);

}  // namespace scan_all
