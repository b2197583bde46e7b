// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's private writable folder: a fresh tmpfs in a mount namespace of
// the caller's own, so that it is gone with the last process of the scan
// however the scan ends, and nobody outside sees it.
#pragma once

#include <string>

namespace sandbox {

struct PrivateFolder
{
    bool own_namespace = false;  // the caller's mounts are its own from now on
    std::string root;   // the tmpfs; empty: none could be had
    std::string error;  // why not, when root is empty
    std::string home() const { return root + "/home"; }
    std::string temporary() const { return root + "/tmp"; }
    std::string runtime() const { return root + "/runtime"; }
};

// The tmpfs's bounds (also the bound on what the scan may write in all).
inline constexpr const char* kPrivateFolderOptions = "size=256m,nr_inodes=65536,mode=0700";

// Unless `namespace_is_own`, moves the caller into a mount namespace of its
// own first (a copy that receives the mounts of the one it leaves and gives
// nothing back). Mounts a tmpfs on
// the first of /dev/shm, /tmp and /run that holds neither `bundle` nor
// `program` (it hides what was there: other programs' shared memory), and
// makes HOME with the XDG folders, a temporary and a run-time folder in it.
PrivateFolder make_private_folder(const std::string& bundle, const std::string& program, bool namespace_is_own);

}  // namespace sandbox
