// SPDX-License-Identifier: GPL-3.0-or-later
// /tmp as this process, and every process it starts afterwards, sees it, with
// what they change there kept apart from what the rest of the machine does:
// a private mount namespace in which /tmp is an overlay over the real /tmp
// whose upper layer is a fresh tmpfs. Whatever these processes create, change
// or remove in /tmp lands in that layer and nowhere else; the real /tmp is
// not touched. Needs root (CAP_SYS_ADMIN); call it before any thread starts.
#pragma once

#include <string>
#include <vector>

namespace load_test {

class PrivateTmp
{
public:
    PrivateTmp();
    ~PrivateTmp();
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;

    // Empty when the overlay is in place; otherwise why it could not be made
    // (the process then sees the real /tmp).
    const std::string& failure() const noexcept { return failure_; }

    // The names directly in /tmp that were created, changed (or anything
    // below them) or removed since the overlay was made, sorted.
    std::vector<std::string> changed_entries() const;

private:
    void undo() noexcept;

    std::string failure_;
    std::string layer_mount_;  // the tmpfs of the upper layer, a directory in the real /tmp
    int layer_fd_ = -1;        // that tmpfs, still reachable once the overlay hides its directory
    bool overlay_mounted_ = false;
};

}  // namespace load_test
