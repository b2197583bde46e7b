// SPDX-License-Identifier: GPL-3.0-or-later
// What a module's kept result depends on, written down as one byte string:
// two keys are equal exactly when nothing that the scan read has changed.
#pragma once

#include "io/unique_fd.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace scan_all {

struct CacheKey
{
    std::string canonical_path;  // the bundle with every symbolic link resolved
    std::string bytes;           // the digest of all the key describes (key_digest): compared as a whole
    // The binary folder's identity and entry names: kept with the entry so
    // that the next run reads the folder again only when it has changed.
    std::string folder;
};

// The 16 bytes that stand for a key: the 128-bit XXH3 hash of everything
// the key describes. Kept and compared instead of that text, which is some
// hundreds of bytes, read back for every module of every warm run.
std::string key_digest(std::string_view described);

// A program's part of every key (the scanner, the probe, plugin_sandbox):
// `role`, then the size and the 128-bit XXH3 digest of the contents of the
// file at `path` (links followed). Neither the path nor the inode or times
// count: a program reinstalled, copied, hard-linked or chmod-ed unchanged
// keeps every entry; one changed by a byte keeps none. Throws Error when the
// file cannot be read.
std::string program_identity(std::string_view role, const std::string& path);

// Which of a bundle's files beyond its binary folder the run's lines are
// made from, and so belong in its keys.
struct KeyedFiles
{
    bool moduleinfo = false;  // Contents/Resources/moduleinfo.json (read with --moduleinfo)
    bool snapshots = false;   // Contents/Resources/Snapshots/ (the probe describes them)
};

// Makes the keys of one run: the programs and the machine are the same for
// every module.
class ModuleKeys
{
public:
    // `programs`: what every key of the run ends with (the programs'
    // identities and the kind of line).
    ModuleKeys(std::string programs, KeyedFiles files);

    // What one thread keeps from one key to the next: the folders it has
    // resolved, and the last of them open, so that the files of a bundle are
    // looked at from its folder rather than along their whole paths.
    class ResolvedFolders
    {
    private:
        friend class ModuleKeys;
        std::unordered_map<std::string, std::string> resolved_;  // folder as given: resolved
        std::string open_name_;                                  // the folder as given that open_ is
        const std::string* open_resolved_ = nullptr;             // in resolved_
        io::UniqueFd open_;                                      // may be unset: whole paths then
    };

    // The key of the module at `path` as given: its resolved path and the
    // bundle's identity, then the name and identity of every entry in the
    // bundle's binary folder (Contents/<machine>-linux, so a library shipped
    // beside the module counts), of those of the KeyedFiles the run reads
    // (absence included), then the run's programs. Nothing when the path does
    // not resolve: such a module is scanned, and its result not kept. Throws
    // Error when the binary folder cannot be read for want of descriptors: it
    // is not known what the key would be. `known_folder` is CacheKey::folder
    // of an earlier key of the path, or empty: while the folder's identity
    // and times are those it holds, so are its names (a name added, removed
    // or renamed changes the folder's times), and the folder is not read
    // again.
    std::optional<CacheKey> of(std::string_view path, std::string_view known_folder, ResolvedFolders& folders) const;

private:
    // The folder `name` of a module path, resolved and opened when it is not
    // the one open already; null when it does not resolve.
    const std::string* enter(std::string_view name, ResolvedFolders& folders) const;

    std::string programs_;
    KeyedFiles files_;
    std::string binary_folder_;  // the library's module_binary_folder()
};

}  // namespace scan_all
