// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/moduleinfo/module_info_file.h"

#include "io/unique_fd.h"
#include "scan_all/error.h"
#include "text/json_string.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan_all {
namespace {

using State = ModuleInfoBytes::State;

constexpr const char* kModuleInfoInBundle = "Contents/Resources/moduleinfo.json";

ModuleInfoBytes invalid(std::string reason)
{
    return {State::invalid, {}, std::move(reason)};
}

// A file that is there but cannot be used: why, as the module's reason.
[[noreturn]] void refuse(const std::string& reason)
{
    throw Error(reason);
}

std::string error_text(int error)
{
    return std::strerror(error);
}

// Where an open descriptor really is, all links resolved.
std::string path_of(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {};
    return std::string(target, static_cast<std::size_t>(length));
}

// The file at `path` under the directory `dir`, opened with `flags`, when
// the kernel finds it without leaving that directory (openat2 with
// RESOLVE_BENEATH: no link out of it, no absolute link, no ".." above it);
// else nothing: then the real paths must tell.
io::UniqueFd open_beneath(int dir, const char* path, int flags = O_PATH) noexcept
{
#if defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH;
    return io::UniqueFd(static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how)));
#else
    (void)dir;
    (void)path;
    (void)flags;
    return io::UniqueFd();
#endif
}

const char* kind_of(mode_t mode) noexcept
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string too_large(unsigned long long size)
{
    return "moduleinfo.json is larger than the limit of " + std::to_string(kMaxModuleInfoBytes) + " bytes ("
           + std::to_string(size) + " bytes)";
}

// The file of the bundle open at `bundle`, as an O_PATH descriptor:
// `*beneath` when the kernel found it without leaving the bundle, else found
// and checked by its real path. None where there is no such file; an Error
// where there is one that may not be used.
io::UniqueFd find_in_bundle(int bundle, bool* beneath)
{
    io::UniqueFd where = open_beneath(bundle, kModuleInfoInBundle);
    *beneath = where.valid();
    if (*beneath)
        return where;
    // Refused, or not there, or no openat2: the real paths tell.
    where = io::UniqueFd(::openat(bundle, kModuleInfoInBundle, O_PATH | O_CLOEXEC));
    if (!where.valid()) {
        if (errno != ENOENT && errno != ENOTDIR)
            refuse("cannot open moduleinfo.json: " + error_text(errno));
        return where;
    }
    const std::string bundle_path = path_of(bundle);
    const std::string file = path_of(where.get());
    if (bundle_path.empty() || file.empty())
        refuse("cannot resolve the path of moduleinfo.json");
    if (file.compare(0, bundle_path.size() + 1, bundle_path + "/") != 0)
        refuse("moduleinfo.json leads out of the bundle, to " + textlib::json_quoted(file));
    return where;
}

// The file found at `where` and looked at as `looked_at`, opened for reading
// only now that it is known to be a regular file; it must be the file looked
// at. Found beneath the bundle, it is opened the same way again (cheaper than
// going through /proc) and then compared: a file put in its place in between
// is refused, and could at worst have been opened for a moment, without
// blocking and without becoming a controlling terminal. Otherwise it is
// reopened through its descriptor. An Error says why it cannot be.
io::UniqueFd open_looked_at(int bundle, int where, bool beneath, const struct stat& looked_at)
{
    constexpr int kForReading = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    io::UniqueFd file_fd(beneath ? open_beneath(bundle, kModuleInfoInBundle, kForReading)
                                 : io::UniqueFd(::open(("/proc/self/fd/" + std::to_string(where)).c_str(),
                                                       kForReading | O_CLOEXEC)));
    if (!file_fd.valid())
        refuse("cannot read moduleinfo.json: " + error_text(errno));
    if (beneath) {
        struct stat opened {};
        if (::fstat(file_fd.get(), &opened) != 0)
            refuse("cannot look at moduleinfo.json: " + error_text(errno));
        if (opened.st_dev != looked_at.st_dev || opened.st_ino != looked_at.st_ino)
            refuse("moduleinfo.json was replaced while it was opened");
    }
    return file_fd;
}

// The whole file open at `fd`, looked at as `size` bytes: read into one
// buffer of that size, with one byte more to tell a file that grew since (it
// is then let grow up to the limit, and one byte past it tells a file too
// large), and room for the parser's padding.
ModuleInfoBytes read_whole(int fd, std::size_t size)
{
    ModuleInfoBytes result{State::read, {}, {}};
    std::string& bytes = result.bytes;
    const std::size_t expected = size + 1;
    bytes.reserve(expected + kModuleInfoPadding);
    bytes.resize(expected);
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > kMaxModuleInfoBytes)
                refuse(too_large(used));
            bytes.resize(std::min(2 * used, kMaxModuleInfoBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuse("cannot read moduleinfo.json: " + error_text(errno));
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return result;
}

}  // namespace

ModuleInfoBytes read_module_info_bytes(const std::string& module_path)
{
    // O_PATH opens nothing: a FIFO does not block and a device is not
    // touched before it has been looked at. The file is found from the
    // bundle that is opened, so both paths are of the same bundle.
    const io::UniqueFd bundle_fd(::open(module_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!bundle_fd.valid())
        return {};
    try {
        bool beneath = false;
        const io::UniqueFd where = find_in_bundle(bundle_fd.get(), &beneath);
        if (!where.valid())
            return {};
        struct stat status {};
        if (::fstat(where.get(), &status) != 0)
            refuse("cannot look at moduleinfo.json: " + error_text(errno));
        if (!S_ISREG(status.st_mode))
            refuse(std::string("moduleinfo.json is ") + kind_of(status.st_mode));
        if (static_cast<unsigned long long>(status.st_size) > kMaxModuleInfoBytes)
            refuse(too_large(static_cast<unsigned long long>(status.st_size)));
        const io::UniqueFd file_fd = open_looked_at(bundle_fd.get(), where.get(), beneath, status);
        return read_whole(file_fd.get(), static_cast<std::size_t>(status.st_size));
    } catch (const Error& unusable) {
        return invalid(unusable.what());
    }
}

}  // namespace scan_all
