// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/cache/cache_key.h"

#include "scan_all/error.h"
#include "scanlib/module_binary.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>
#include <xxhash.h>

namespace scan_all {
namespace {

// The key is only ever compared as a whole: numbers go in as their eight
// bytes, names after their length, and every field that may be absent after
// a tag, so that no two different keys are the same bytes.
void append_number(std::string& key, std::uint64_t value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof bytes);
}

void append_name(std::string& key, std::string_view name)
{
    append_number(key, name.size());
    key += name;
}

std::uint64_t nanoseconds(const timespec& time)
{
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(time.tv_nsec);
}

// A file's identity. A copy made with `cp -p` or a `touch -d` keeps size and
// modification time, but not the inode or the change time. A folder counts
// by what it is, not by its times: its entries are looked at one by one.
void append_stamp(std::string& key, int stat_result, const struct stat& info)
{
    if (stat_result != 0) {
        key += 'a';
        return;
    }
    key += 'p';
    append_number(key, info.st_mode & S_IFMT);
    append_number(key, info.st_dev);
    append_number(key, info.st_ino);
    if (S_ISDIR(info.st_mode))
        return;
    append_number(key, static_cast<std::uint64_t>(info.st_size));
    append_number(key, nanoseconds(info.st_mtim));
    append_number(key, nanoseconds(info.st_ctim));
}

// The identity of the file at `path`, relative to the folder `at`.
void append_path_stamp(std::string& key, int at, const std::string& path)
{
    struct stat info{};
    const int result = ::fstatat(at, path.c_str(), &info, 0);
    append_stamp(key, result, info);
}

struct DirCloser
{
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

struct StateFreer
{
    void operator()(XXH3_state_t* state) const noexcept { XXH3_freeState(state); }
};

// The folder's identity, the start of CacheKey::folder.
constexpr std::size_t kFolderStampSize = 4 * sizeof(std::uint64_t);

void append_folder_stamp(std::string& stamp, const struct stat& info)
{
    append_number(stamp, info.st_dev);
    append_number(stamp, info.st_ino);
    append_number(stamp, nanoseconds(info.st_mtim));
    append_number(stamp, nanoseconds(info.st_ctim));
}

// Throws the failure of a call that could not open a folder for want of
// descriptors; any other leaves the folder unread.
void check_descriptors(int error)
{
    if (error == EMFILE || error == ENFILE)
        throw Error(std::strerror(error));
}

// The entry names of the folder at `path` (relative to the folder `at`),
// sorted; nothing when it cannot be read.
std::optional<std::vector<std::string>> read_names(int at, const std::string& path)
{
    io::UniqueFd fd(::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        check_descriptors(errno);
        return std::nullopt;
    }
    // The stream owns the descriptor once it is made.
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) {
        check_descriptors(errno);
        return std::nullopt;
    }
    fd.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Calls `visit` with each name that `folder` holds after its stamp (NUL
// between them).
template <typename Visit>
void for_each_name(const std::string& folder, Visit visit)
{
    std::size_t start = kFolderStampSize;
    while (start < folder.size()) {
        std::size_t end = folder.find('\0', start);
        if (end == std::string::npos)
            end = folder.size();
        visit(std::string_view(folder).substr(start, end - start));
        start = end + 1;
    }
}

// The folder's identity, then every entry of it, sorted by name, each
// followed as the loader follows it; a link that leads nowhere counts as
// itself. `*folder` becomes the folder's identity and names. `path` is the
// folder's path relative to the folder `at`, and is changed on the way (it
// ends as it began).
void append_folder(std::string& key, int at, std::string& path, std::string_view known, std::string* folder)
{
    struct stat info{};
    folder->clear();
    bool listed = false;
    if (::fstatat(at, path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
        append_folder_stamp(*folder, info);
        listed = known.size() >= kFolderStampSize && known.compare(0, kFolderStampSize, *folder) == 0;
        if (listed) {
            *folder = known;
        } else if (const std::optional<std::vector<std::string>> names = read_names(at, path)) {
            for (std::size_t i = 0; i < names->size(); ++i) {
                if (i > 0)
                    *folder += '\0';
                *folder += (*names)[i];
            }
            listed = true;
        }
    }
    if (!listed) {
        key += 'n';
        folder->clear();
        return;
    }
    key += 'f';
    key.append(*folder, 0, kFolderStampSize);
    const std::size_t base = path.size();
    path += '/';
    for_each_name(*folder, [&](std::string_view name) {
        append_name(key, name);
        path.resize(base + 1);
        path += name;
        struct stat entry{};
        int result = ::fstatat(at, path.c_str(), &entry, 0);
        if (result != 0)
            result = ::fstatat(at, path.c_str(), &entry, AT_SYMLINK_NOFOLLOW);
        append_stamp(key, result, entry);
    });
    // The end of the names: none of them is empty.
    append_number(key, 0);
    path.resize(base);
}

std::optional<std::string> resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

}  // namespace

std::string key_digest(std::string_view described)
{
    XXH128_canonical_t digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits(described.data(), described.size()));
    return std::string(reinterpret_cast<const char*>(digest.digest), sizeof digest.digest);
}

std::string program_identity(std::string_view role, const std::string& path)
{
    const auto unreadable = [&](int error) {
        return Error("cannot read the " + std::string(role) + " '" + path + "': " + std::strerror(error));
    };
    const io::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!file.valid() || ::fstat(file.get(), &info) != 0)
        throw unreadable(errno);
    if (!S_ISREG(info.st_mode))
        throw unreadable(EINVAL);
    const std::unique_ptr<XXH3_state_t, StateFreer> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        throw unreadable(ENOMEM);
    // The programs are read once a run, a few hundred kilobytes each.
    std::vector<char> buffer(64 * 1024);
    std::uint64_t size = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw unreadable(errno);
        if (got == 0)
            break;
        XXH3_128bits_update(state.get(), buffer.data(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    XXH128_canonical_t digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits_digest(state.get()));
    std::string identity;
    append_name(identity, role);
    append_number(identity, size);
    identity.append(reinterpret_cast<const char*>(digest.digest), sizeof digest.digest);
    return identity;
}

ModuleKeys::ModuleKeys(std::string programs, KeyedFiles files)
    : programs_(std::move(programs)), files_(files), binary_folder_(vst3_gui::module_binary_folder())
{
}

const std::string* ModuleKeys::enter(std::string_view name, ResolvedFolders& folders) const
{
    if (folders.open_resolved_ && folders.open_name_ == name)
        return folders.open_resolved_;
    folders.open_resolved_ = nullptr;
    folders.open_.reset();
    folders.open_name_ = name;
    auto known = folders.resolved_.find(folders.open_name_);
    if (known == folders.resolved_.end()) {
        const std::optional<std::string> resolved_folder = resolved(folders.open_name_);
        if (!resolved_folder)
            return nullptr;
        known = folders.resolved_.emplace(folders.open_name_, *resolved_folder).first;
    }
    folders.open_resolved_ = &known->second;
    folders.open_.reset(::open(known->second.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folders.open_resolved_;
}

// The path resolved as realpath() does, with its folder resolved once for all
// the modules in it; the bundle itself is looked at without following it,
// and only a link is resolved on its own. The bundle's files are looked at
// from its folder, open, where it could be opened.
std::optional<CacheKey> ModuleKeys::of(std::string_view path, std::string_view known_folder,
                                       ResolvedFolders& folders) const
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view folder_name = slash == std::string_view::npos ? std::string_view(".")
                                         : slash == 0                    ? std::string_view("/")
                                                                         : path.substr(0, slash);
    CacheKey key;
    std::string& canonical = key.canonical_path;
    std::string file;  // the path being looked at, from `at`
    struct stat bundle{};
    int at = AT_FDCWD;
    const std::string* folder = nullptr;
    if (!name.empty() && name != "." && name != ".." && (folder = enter(folder_name, folders))) {
        at = folders.open_.valid() ? folders.open_.get() : AT_FDCWD;
        canonical = *folder == "/" ? std::string() : *folder;
        canonical += '/';
        canonical += name;
        file = at == AT_FDCWD ? canonical : std::string(name);
        if (::fstatat(at, file.c_str(), &bundle, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
    }
    if (!folder || S_ISLNK(bundle.st_mode)) {
        const std::optional<std::string> resolved_path = resolved(std::string(path));
        if (!resolved_path || ::stat(resolved_path->c_str(), &bundle) != 0)
            return std::nullopt;
        canonical = *resolved_path;
        at = AT_FDCWD;
        file = canonical;
    }
    std::string described;
    append_name(described, canonical);
    append_stamp(described, 0, bundle);
    const std::size_t bundle_end = file.size();
    file += '/';
    file += binary_folder_;
    append_folder(described, at, file, known_folder, &key.folder);
    if (files_.moduleinfo) {
        file.resize(bundle_end);
        file += "/Contents/Resources/moduleinfo.json";
        append_path_stamp(described, at, file);
    }
    if (files_.snapshots) {
        file.resize(bundle_end);
        file += "/Contents/Resources/Snapshots";
        std::string listed;
        append_folder(described, at, file, {}, &listed);
    }
    described += programs_;
    key.bytes = key_digest(described);
    return key;
}

}  // namespace scan_all
