// SPDX-License-Identifier: GPL-3.0-or-later
// What a module's kept result depends on, written down as one byte string:
// two keys are equal exactly when nothing that the scan read has changed.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace scan_all {

struct CacheKey
{
    std::string canonical_path;  // the bundle with every symbolic link resolved
    std::string bytes;           // compared as a whole; never parsed back
    // The binary folder's identity and entry names: kept with the entry so
    // that the next run reads the folder again only when it has changed.
    std::string folder;
};

// The scanner's part of every key: its resolved path and the identity of
// its file (device, inode, size, modification and change times). Nothing
// when the scanner cannot be looked at.
std::optional<std::string> scanner_identity(const std::string& scanner_path);

// Makes the keys of one run: the scanner and the machine are the same for
// every module.
class ModuleKeys
{
public:
    explicit ModuleKeys(std::string scanner_identity);

    // The key of the module at `path` as given: its resolved path and the
    // bundle's identity, then the name and identity of every entry in the
    // bundle's binary folder (Contents/<machine>-linux, so a library shipped
    // beside the module counts) and of Contents/Resources/moduleinfo.json,
    // absence included, then the scanner's. Nothing when the path does not
    // resolve: such a module is scanned every time. `known_folder` is
    // CacheKey::folder of an earlier key of the path, or null: while the
    // folder's identity and times are those it holds, so are its names (a
    // name added, removed or renamed changes the folder's times), and the
    // folder is not read again.
    std::optional<CacheKey> of(const std::string& path, const std::string* known_folder = nullptr) const;

    // The keys of all of `paths` (with the known folders, one for each path
    // or null), looked at by a few threads at once: a warm run over
    // thousands of modules costs little more than the system calls that look
    // at their files.
    std::vector<std::optional<CacheKey>> of_all(const std::vector<std::string>& paths,
                                                const std::vector<const std::string*>& known_folders) const;

private:
    // Resolved folders, so that the modules of one folder resolve it once.
    using ResolvedFolders = std::unordered_map<std::string, std::string>;
    std::optional<CacheKey> of(const std::string& path, const std::string* known_folder,
                               ResolvedFolders& folders) const;

    std::string scanner_;
    std::string binary_folder_;  // "Contents/x86_64-linux"
};

}  // namespace scan_all
