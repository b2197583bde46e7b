// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/private_folder.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace sandbox {

namespace {

constexpr const char* kMountPoints[] = {"/dev/shm", "/tmp", "/run"};

// Below HOME, parents first.
constexpr const char* kHomeFolders[] = {"", "/.config", "/.cache", "/.local", "/.local/share", "/.local/state"};

// Whether a tmpfs on `point` would hide `path`. Only what is on the file
// system of `point` can lie under it, so the path is resolved only then
// (/dev/shm is a file system of its own nearly everywhere).
bool hides(const char* point, dev_t point_device, const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || status.st_dev != point_device)
        return false;
    const std::string real = resolved(path);
    return lies_under(real.empty() ? path : real, point);
}

}  // namespace

PrivateFolder::PrivateFolder(const std::vector<std::string>& visible)
{
    for (const char* point : kMountPoints) {
        struct stat status;
        if (::stat(point, &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        bool hiding = false;
        for (const std::string& path : visible)
            hiding = hiding || hides(point, status.st_dev, path);
        if (hiding)
            continue;
        root_ = point;
        for (const char* name : kHomeFolders)
            folders_.push_back(root_ + kPrivateHome + name);
        folders_.push_back(root_ + kPrivateTemporary);
        folders_.push_back(root_ + kPrivateRuntime);
        return;
    }
}

SANDBOX_CHILD_SAFE int PrivateFolder::make() const noexcept
{
    if (root_.empty())
        return ENOENT;
    if (::mount("sandbox", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, kPrivateFolderOptions) != 0)
        return errno;
    for (const std::string& folder : folders_)
        if (::mkdir(folder.c_str(), 0700) != 0)
            return errno;
    return 0;
}

}  // namespace sandbox
