// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/private_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace sandbox {

namespace {

constexpr const char* kMountPoints[] = {"/dev/shm", "/tmp", "/run"};

// Folders made in the tmpfs, parents first: HOME, its XDG folders, the
// temporary and the run-time folder.
constexpr const char* kFolders[] = {"/home", "/home/.config", "/home/.cache", "/home/.local", "/home/.local/share",
                                    "/home/.local/state", "/tmp", "/runtime"};

std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

bool lies_under(const std::string& path, const char* folder)
{
    const std::size_t size = std::strlen(folder);
    return path.compare(0, size, folder) == 0 && (path.size() == size || path[size] == '/');
}

// Whether a tmpfs on `point` would hide `path`. Only what is on the file
// system of `point` can lie under it, so the path is resolved only then
// (/dev/shm is a file system of its own nearly everywhere).
bool hides(const char* point, dev_t point_device, const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || status.st_dev != point_device)
        return false;
    return lies_under(resolved(path), point);
}

std::string failure(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

PrivateFolder make_private_folder(const std::string& bundle, const std::string& program, bool namespace_is_own)
{
    PrivateFolder folder;
    // A namespace of its own: a tmpfs mounted where the caller is could reach
    // the namespace the caller shares with others.
    if (!namespace_is_own && ::unshare(CLONE_NEWNS) != 0) {
        folder.error = failure("no mount namespace of its own", errno);
        return folder;
    }
    if (!namespace_is_own && ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        folder.error = failure("mounts still shared", errno);
        return folder;
    }
    folder.own_namespace = true;
    for (const char* point : kMountPoints) {
        struct stat status;
        if (::stat(point, &status) != 0 || !S_ISDIR(status.st_mode) || hides(point, status.st_dev, bundle)
            || hides(point, status.st_dev, program))
            continue;
        if (::mount("sandbox", point, "tmpfs", MS_NOSUID | MS_NODEV, kPrivateFolderOptions) != 0) {
            folder.error = failure("no tmpfs", errno);
            return folder;
        }
        for (const char* name : kFolders)
            if (::mkdir((std::string(point) + name).c_str(), 0700) != 0) {
                folder.error = failure("no folders in the tmpfs", errno);
                return folder;
            }
        folder.root = point;
        return folder;
    }
    folder.error = "no place for a tmpfs";
    return folder;
}

}  // namespace sandbox
