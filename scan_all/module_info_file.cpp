// SPDX-License-Identifier: GPL-3.0-or-later
#include "module_info_file.h"

#include "json_string.h"
#include "unique_fd.h"
#include "utf8.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

}  // namespace

std::string quoted_for_reason(std::string_view text)
{
    std::string shown;
    textlib::append_json_string(shown, textlib::to_utf8_lossy(text));
    return shown;
}

ModuleInfoBytes read_module_info_bytes(const std::string& module_path)
{
    // O_PATH opens nothing: a FIFO does not block and a device is not
    // touched before it has been looked at. The file is found from the
    // bundle that is opened, so both paths are of the same bundle.
    const io::UniqueFd bundle_fd(::open(module_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!bundle_fd.valid())
        return {};
    const io::UniqueFd where(::openat(bundle_fd.get(), kModuleInfoInBundle, O_PATH | O_CLOEXEC));
    if (!where.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return invalid("cannot open moduleinfo.json: " + error_text(errno));
    }
    const std::string bundle = path_of(bundle_fd.get());
    const std::string file = path_of(where.get());
    if (bundle.empty() || file.empty())
        return invalid("cannot resolve the path of moduleinfo.json");
    if (file.compare(0, bundle.size() + 1, bundle + "/") != 0)
        return invalid("moduleinfo.json leads out of the bundle, to " + quoted_for_reason(file));

    struct stat status {};
    if (::fstat(where.get(), &status) != 0)
        return invalid("cannot look at moduleinfo.json: " + error_text(errno));
    if (!S_ISREG(status.st_mode))
        return invalid(std::string("moduleinfo.json is ") + kind_of(status.st_mode));
    if (static_cast<unsigned long long>(status.st_size) > kMaxModuleInfoBytes)
        return invalid(too_large(static_cast<unsigned long long>(status.st_size)));

    // Reopened through the descriptor, so that it is the file looked at.
    const io::UniqueFd file_fd(::open(("/proc/self/fd/" + std::to_string(where.get())).c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file_fd.valid())
        return invalid("cannot read moduleinfo.json: " + error_text(errno));
    ModuleInfoBytes result{State::read, {}, {}};
    // One byte past the limit tells a file that grew since it was looked at.
    char buffer[64 * 1024];
    while (result.bytes.size() <= kMaxModuleInfoBytes) {
        const ssize_t n = ::read(file_fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return invalid("cannot read moduleinfo.json: " + error_text(errno));
        if (n == 0)
            return result;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return invalid(too_large(result.bytes.size()));
}

}  // namespace scan_all
