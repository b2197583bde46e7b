// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's own root: an empty tmpfs that the scan's process enters,
// holding only read-only binds of what a scan may read, a /proc of its own,
// four devices and the private folder's mount point. What is not bound does
// not exist for the scan: neither its contents nor its names, modes or times
// can be read or changed. Planned before the scan's process starts (which
// reads the file system and allocates), built in it (system calls only).
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct RootRequest
{
    std::string bundle;                 // as given: relative to the working folder, or absolute
    std::string program;                // the program run next, as it will be run
    std::vector<std::string> readable;  // further files and folders to read
    std::string private_folder;         // where the private folder is mounted inside; empty: none
};

class ScanRoot
{
public:
    // Plans the root: every path of `request` and of the system's table
    // (docs/sandbox.md) reached as it is here, through the same links, and
    // bound at the place it resolves to. Where the module binary is a link,
    // its final target is bound too.
    explicit ScanRoot(const RootRequest& request);

    // The lines that say what a scan may meet in the root that it would not
    // meet outside: links in the bundle that lead outside it, to what is not
    // bound ("sandbox: the bundle's link ... leads outside it, to ..., which
    // the scan cannot read"), at most a few.
    const std::vector<std::string>& notes() const noexcept { return notes_; }

    // Where the root's tmpfs is mounted while it is built (the private
    // folder's place outside, which hides nothing that is bound); empty when
    // there is none, and the root cannot be made.
    const std::string& staging() const noexcept { return staging_; }

    // In the scan's process, in a mount namespace of its own that gives
    // nothing back: mounts the tmpfs, makes the folders, links and binds,
    // mounts a /proc, enters it (chroot) and goes to the working folder. 0, or
    // the errno value of the step that failed (the caller's root is then
    // unchanged). System calls only.
    int build() const noexcept;

    // Last, once the private folder is mounted in it: the root's own tmpfs
    // made read-only, the working folder entered again. 0 or an errno value.
    int seal() const noexcept;

    // Where the module binary is a link that leads outside the bundle: its
    // final target, which the Landlock layer lets the scan read and
    // execute too; empty otherwise.
    const std::string& binary_target() const noexcept { return binary_target_; }

private:
    enum class Step
    {
        folder,  // an empty folder of the root
        link,    // a symbolic link with the same text as here
        bind,    // a bind of the same file or folder, read-only
        device,  // a bind of a device, read-only but for /dev/null
    };
    struct Operation
    {
        Step step;
        std::string target;  // the staged path: staging() and the path inside
        std::string source;  // the path here; for a link, its text
        bool is_folder = false;
        unsigned long locked_flags = 0;  // the source mount's flags that a remount must keep
        bool writable = false;
    };

    class Planner;
    static unsigned long remount_flags(const Operation& operation) noexcept;
    static int bind(const Operation& operation) noexcept;

    std::string staging_;
    std::string working_folder_;  // the caller's, inside; "/" when it has none
    std::string proc_target_;
    std::vector<Operation> operations_;
    std::vector<std::string> notes_;
    std::string binary_target_;
};

}  // namespace sandbox
