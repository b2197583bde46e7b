// SPDX-License-Identifier: GPL-3.0-or-later
#include "cache_key.h"

#include "unique_fd.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <vector>

namespace scan_all {
namespace {

void append_number(std::string& key, long long value)
{
    key += std::to_string(value);
    key += ' ';
}

// Length first, so that no name can be mistaken for the fields after it.
void append_name(std::string& key, const std::string& name)
{
    append_number(key, static_cast<long long>(name.size()));
    key += name;
    key += ' ';
}

long long nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// A file's identity. A copy made with `cp -p` or a `touch -d` keeps size and
// modification time, but not the inode or the change time. A folder counts
// by what it is, not by its times: its entries are looked at one by one.
void append_stamp(std::string& key, int stat_result, const struct stat& info)
{
    if (stat_result != 0) {
        key += "absent ";
        return;
    }
    append_number(key, static_cast<long long>(info.st_mode & S_IFMT));
    append_number(key, static_cast<long long>(info.st_dev));
    append_number(key, static_cast<long long>(info.st_ino));
    if (S_ISDIR(info.st_mode))
        return;
    append_number(key, static_cast<long long>(info.st_size));
    append_number(key, nanoseconds(info.st_mtim));
    append_number(key, nanoseconds(info.st_ctim));
}

void append_path_stamp(std::string& key, const std::string& path)
{
    struct stat info{};
    const int result = ::stat(path.c_str(), &info);
    append_stamp(key, result, info);
}

struct DirCloser
{
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Every entry of the folder, sorted by name, each followed as the loader
// follows it; a link that leads nowhere counts as itself.
void append_folder(std::string& key, const std::string& path)
{
    io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        key += "no-folder ";
        return;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) {
        key += "no-folder ";
        return;
    }
    const int dir_fd = fd.release();  // the DIR owns it now
    struct stat folder{};
    append_stamp(key, ::fstat(dir_fd, &folder), folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    append_number(key, static_cast<long long>(names.size()));
    for (const std::string& name : names) {
        append_name(key, name);
        struct stat info{};
        int result = ::fstatat(dir_fd, name.c_str(), &info, 0);
        if (result != 0)
            result = ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        append_stamp(key, result, info);
    }
}

std::optional<std::string> resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

std::string binary_folder_name()
{
    utsname names{};
    if (::uname(&names) != 0)
        return "Contents/unknown-linux";
    return std::string("Contents/") + names.machine + "-linux";
}

}  // namespace

std::optional<std::string> scanner_identity(const std::string& scanner_path)
{
    const std::optional<std::string> path = resolved(scanner_path);
    if (!path)
        return std::nullopt;
    struct stat info{};
    if (::stat(path->c_str(), &info) != 0)
        return std::nullopt;
    std::string identity = "scanner ";
    append_name(identity, *path);
    append_stamp(identity, 0, info);
    return identity;
}

ModuleKeys::ModuleKeys(std::string scanner_identity)
    : scanner_(std::move(scanner_identity)), binary_folder_(binary_folder_name())
{
}

std::optional<CacheKey> ModuleKeys::of(const std::string& path) const
{
    std::optional<std::string> canonical = resolved(path);
    if (!canonical)
        return std::nullopt;
    CacheKey key;
    key.bytes = "bundle ";
    append_name(key.bytes, *canonical);
    append_path_stamp(key.bytes, *canonical);
    key.bytes += "binaries ";
    append_folder(key.bytes, *canonical + "/" + binary_folder_);
    key.bytes += "moduleinfo ";
    append_path_stamp(key.bytes, *canonical + "/Contents/Resources/moduleinfo.json");
    key.bytes += scanner_;
    key.canonical_path = std::move(*canonical);
    return key;
}

}  // namespace scan_all
