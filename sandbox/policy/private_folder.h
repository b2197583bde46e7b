// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's private writable folder: a fresh tmpfs in a mount namespace of
// the scan's own, so that it is gone with the last process of the scan
// however the scan ends, and nobody outside sees it; nothing written there
// can be executed. Chosen before the scan's process starts, made in it.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// The tmpfs's bounds (also the bound on what the scan may write in all).
inline constexpr const char* kPrivateFolderOptions = "size=256m,nr_inodes=65536,mode=0700";

// The folders in it, below its root: HOME (with the XDG folders under it),
// the temporary and the run-time folder.
inline constexpr const char* kPrivateHome = "/home";
inline constexpr const char* kPrivateTemporary = "/tmp";
inline constexpr const char* kPrivateRuntime = "/runtime";

class PrivateFolder
{
public:
    // Chooses the first of /dev/shm, /tmp and /run that holds none of
    // `visible` (the bundle, the program and whatever else the scan reads:
    // the tmpfs hides what was there, other programs' shared memory say).
    // No root where none is left.
    explicit PrivateFolder(const std::vector<std::string>& visible);

    const std::string& root() const noexcept { return root_; }

    // In the scan's process, in a mount namespace of its own, system calls
    // only: mounts the tmpfs (nosuid, nodev, noexec) and makes HOME with the
    // XDG folders, a temporary and a run-time folder in it. 0 or an errno.
    int make() const noexcept;

private:
    std::string root_;
    std::vector<std::string> folders_;  // parents first
};

}  // namespace sandbox
