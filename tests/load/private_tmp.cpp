// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/load/private_tmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace load_test {
namespace {

// Reads errno, so call it straight after the failing call, before anything such as undo() can
// overwrite it.
std::string error_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

PrivateTmp::PrivateTmp()
{
    // Moves only the calling thread into the new namespace; threads and processes it starts later
    // inherit it.
    if (::unshare(CLONE_NEWNS) != 0) {
        failure_ = error_text("no private mount namespace (unshare)");
        return;
    }
    // Nothing mounted from here on may reach the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failure_ = error_text("cannot make the mounts private");
        return;
    }
    std::string pattern = "/tmp/plugin_scanner_load_layer.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        failure_ = error_text("mkdtemp " + pattern);
        return;
    }
    // Set only once the directory exists: from here on a non-empty value tells undo() there is
    // something to unmount and remove.
    layer_mount_ = pattern;
    if (::mount("plugin_scanner_load", layer_mount_.c_str(), "tmpfs", 0, "mode=0700") != 0) {
        failure_ = error_text("cannot mount a tmpfs on " + layer_mount_);
        undo();
        return;
    }
    // Opened before the overlay covers /tmp, because afterwards the layer's path no longer leads
    // to the tmpfs.
    layer_fd_ = ::open(layer_mount_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The upper layer's root is the overlay's root: it gets /tmp's mode.
    if (layer_fd_ < 0 || ::mkdirat(layer_fd_, "upper", 0700) != 0 || ::fchmodat(layer_fd_, "upper", 01777, 0) != 0
        || ::mkdirat(layer_fd_, "work", 0700) != 0) {
        failure_ = error_text("cannot make the layer directories in " + layer_mount_);
        undo();
        return;
    }
    // An overlay needs its upper and work directories on one filesystem, hence both sit in the
    // tmpfs.
    const std::string options =
        "lowerdir=/tmp,upperdir=" + layer_mount_ + "/upper,workdir=" + layer_mount_ + "/work";
    if (::mount("plugin_scanner_load", "/tmp", "overlay", 0, options.c_str()) != 0) {
        failure_ = error_text("cannot mount an overlay on /tmp");
        undo();
        return;
    }
    overlay_mounted_ = true;
}

PrivateTmp::~PrivateTmp()
{
    undo();
}

// The overlay goes first, so that the layer's path leads to the real directory again for the
// unmount and rmdir. Each field is reset, so the destructor's call after a failed constructor does
// nothing.
void PrivateTmp::undo() noexcept
{
    if (overlay_mounted_)
        ::umount2("/tmp", MNT_DETACH);
    overlay_mounted_ = false;
    if (layer_fd_ >= 0)
        ::close(layer_fd_);
    layer_fd_ = -1;
    if (!layer_mount_.empty()) {
        ::umount2(layer_mount_.c_str(), MNT_DETACH);
        ::rmdir(layer_mount_.c_str());
    }
    layer_mount_.clear();
}

// Lists the upper layer's root. A removed entry shows up too, since overlayfs records the removal
// as a whiteout of the same name. Without an overlay the result is empty, so check failure()
// first.
std::vector<std::string> PrivateTmp::changed_entries() const
{
    std::vector<std::string> names;
    if (!overlay_mounted_)
        return names;
    // Goes through the open descriptor, e.g. /proc/self/fd/5/upper for descriptor 5.
    const std::filesystem::path upper = "/proc/self/fd/" + std::to_string(layer_fd_) + "/upper";
    for (const auto& entry : std::filesystem::directory_iterator(upper))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace load_test
