// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/scan_root.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/file_access.h"
#include "sandbox/policy/paths.h"
#include "scanlib/module_binary.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox {

namespace {

// The root's own tmpfs: folders, links and mount points only.
constexpr const char* kRootOptions = "size=1m,nr_inodes=4096,mode=0755";

// Links of /dev that the root holds as they are here: the descriptors'
// names, which lead into the scan's own /proc.
constexpr const char* kRootLinks[] = {"/dev/fd", "/dev/stdin", "/dev/stdout", "/dev/stderr"};

// What the bundle's walk for links that lead outside it looks at, at most:
// a bundle is a few folders, and a hostile one may be anything.
constexpr int kBundleEntriesWalked = 4096;
constexpr int kBundleDepthWalked = 32;
constexpr std::size_t kNotesKept = 8;

// mount_setattr(2), which the C library of Debian 12 does not wrap.
constexpr long kMountSetattrCall = 442;  // x86-64 and the generic table
struct MountAttr
{
    std::uint64_t attr_set, attr_clr, propagation, userns_fd;
};
constexpr std::uint64_t kMountAttrReadOnly = 0x1, kMountAttrNoSuid = 0x2, kMountAttrNoDev = 0x4;

// As many links as the kernel follows in one path.
constexpr int kLinksFollowed = 40;

std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string working_folder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) && buffer[0] == '/' ? std::string(buffer) : std::string("/");
}

// The mount flags of the mount that holds `path`, which a read-only remount
// of a bind of it must keep (a user namespace may not clear them).
unsigned long mount_flags_of(const std::string& path)
{
    struct statvfs status;
    if (::statvfs(path.c_str(), &status) != 0)
        return 0;
    unsigned long flags = 0;
    for (auto [from, to] : {std::pair{ST_RDONLY, MS_RDONLY}, {ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV},
                            {ST_NOEXEC, MS_NOEXEC}, {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME},
                            {ST_RELATIME, MS_RELATIME}})
        if (status.f_flag & from)
            flags |= to;
    return flags;
}

// A name as a note shows it: printable ASCII as it is, every other byte
// as \xNN, so that a note stays one line of text whatever the bundle holds.
std::string shown(const std::string& name)
{
    std::string text;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

}  // namespace

// Walks each path as the kernel resolves it here, component by component,
// and plans what makes the same walk in the root end at the same file: the
// folders it passes, the links it follows (with their own text), and a bind
// of the file or folder it ends at. What lies in a bound folder is there
// already and is only walked through.
class ScanRoot::Planner
{
public:
    Planner(ScanRoot& root, std::string working) : root_(root), working_(std::move(working)) {}

    enum class End
    {
        bind,    // the file or folder at the end is bound
        folder,  // an empty folder is made there (the working folder)
    };

    // The physical path the walk ended at, or empty where `path` does not
    // lead to anything here (the scan meets the same failure in the root).
    std::string reach(const std::string& path, End end)
    {
        std::string position = path[0] == '/' ? "/" : working_;
        std::vector<std::string> left = components(path);
        int links = 0;
        while (!left.empty()) {
            const std::string name = left.back();
            left.pop_back();
            if (name.empty() || name == ".")
                continue;
            if (name == "..") {
                position = parent_of(position);
                continue;
            }
            const std::string next = joined(position, name);
            // What is made for the scan (its /proc, its private folder) is
            // not the machine's: nothing here says what it holds, and its
            // links (/proc/self/fd/N) lead to the caller's files.
            if (made_for_scan(next))
                return next;
            const struct stat* const found = status_of(next);
            if (!found)
                return {};
            const struct stat& status = *found;
            if (S_ISLNK(status.st_mode)) {
                if (++links > kLinksFollowed)
                    return {};
                char text[PATH_MAX];
                const ssize_t length = ::readlink(next.c_str(), text, sizeof text - 1);
                if (length <= 0)
                    return {};
                const std::string target(text, static_cast<std::size_t>(length));
                if (!covered(next))
                    add(Step::link, next, target);
                for (std::string& component : components(target))
                    left.push_back(std::move(component));
                if (target[0] == '/')
                    position = "/";
                continue;
            }
            // "a/" and "a/." end at a as "a" does.
            const bool last = std::all_of(left.begin(), left.end(),
                                          [](const std::string& rest) { return rest.empty() || rest == "."; });
            if (!last && !S_ISDIR(status.st_mode))
                return {};
            if (!last || (end == End::folder && S_ISDIR(status.st_mode))) {
                if (!covered(next))
                    add(Step::folder, next, {});
                position = next;
                continue;
            }
            if (!covered(next))
                bind(next, status);
            return next;
        }
        return position;
    }

    // The physical path is there in the root as it is here.
    bool covered(const std::string& path) const
    {
        for (const std::string& folder : bound_folders_)
            if (lies_under(path, folder))
                return true;
        for (const std::string& file : bound_files_)
            if (path == file)
                return true;
        return false;
    }

    // A folder that the root makes for the scan itself: walks end there.
    void make_for_scan(const std::string& folder)
    {
        made_folders_.push_back(folder);
        bound_folders_.push_back(folder);
    }

private:
    bool made_for_scan(const std::string& path) const
    {
        for (const std::string& folder : made_folders_)
            if (lies_under(path, folder))
                return true;
        return false;
    }

    // lstat's answer for `path`, asked once per plan: the walks share their
    // first folders (/etc, the working folder's). Null where it has none.
    const struct stat* status_of(const std::string& path)
    {
        auto found = statuses_.find(path);
        if (found == statuses_.end()) {
            struct stat status;
            found = statuses_.emplace(path, std::optional<struct stat>()).first;
            if (::lstat(path.c_str(), &status) == 0)
                found->second = status;
        }
        return found->second ? &*found->second : nullptr;
    }

    // The mount flags of the file system of `status`, asked once per device.
    unsigned long locked_flags(const std::string& path, const struct stat& status)
    {
        auto found = flags_.find(status.st_dev);
        if (found == flags_.end())
            found = flags_.emplace(status.st_dev, mount_flags_of(path)).first;
        return found->second;
    }

    // The components of `path`, the first last (taken from the back).
    static std::vector<std::string> components(const std::string& path)
    {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = path.find('/', start);
            const std::size_t end = slash == std::string::npos ? path.size() : slash;
            parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return {parts.rbegin(), parts.rend()};
    }

    void add(Step step, const std::string& path, const std::string& source)
    {
        // A folder or link met again (on two walks) is planned once; a bind
        // onto a folder made before is not the same step.
        std::string target = root_.staging_ + path;
        if (step == Step::folder || step == Step::link)
            for (const Operation& done : root_.operations_)
                if (done.step == step && done.target == target)
                    return;
        Operation operation{step, std::move(target), source};
        root_.operations_.push_back(std::move(operation));
    }

    void bind(const std::string& path, const struct stat& status)
    {
        const bool device = S_ISCHR(status.st_mode);
        add(device ? Step::device : Step::bind, path, path);
        Operation& operation = root_.operations_.back();
        operation.is_folder = S_ISDIR(status.st_mode);
        operation.locked_flags = locked_flags(path, status);
        operation.writable = device && path == "/dev/null";
        if (operation.is_folder)
            bound_folders_.push_back(path);
        else
            bound_files_.push_back(path);
    }

    ScanRoot& root_;
    std::string working_;
    std::vector<std::string> bound_folders_, bound_files_, made_folders_;
    std::map<std::string, std::optional<struct stat>> statuses_;
    std::map<dev_t, unsigned long> flags_;
};

namespace {

// Links in the bundle (physical path `bundle`) that lead to a place the
// root does not hold (`covered` says what it holds), each as a note.
template <typename Covered>
class OutwardLinks
{
public:
    OutwardLinks(const std::string& bundle, Covered covered, std::vector<std::string>& notes)
        : bundle_(bundle), covered_(covered), notes_(notes)
    {
    }

    void walk(const std::string& folder, const std::string& inside, int depth)
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
        if (!entries || depth > kBundleDepthWalked)
            return;
        while (const dirent* entry = ::readdir(entries.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || ++walked_ > kBundleEntriesWalked)
                continue;
            const std::string path = folder + "/" + name;
            const std::string relative = inside.empty() ? name : inside + "/" + name;
            struct stat status;
            if (::lstat(path.c_str(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode))
                walk(path, relative, depth + 1);
            else if (S_ISLNK(status.st_mode))
                look_at(path, relative);
        }
    }

    void finish()
    {
        if (more_ > 0)
            notes_.push_back("sandbox: " + std::to_string(more_)
                             + (more_ == 1 ? " more link of the bundle leads" : " more links of the bundle lead")
                             + " outside it, to what the scan cannot read");
    }

private:
    void look_at(const std::string& path, const std::string& relative)
    {
        // A link to nothing, or a loop, fails alike with and without the
        // sandbox.
        const std::string target = resolved(path);
        if (target.empty() || lies_under(target, bundle_) || covered_(target))
            return;
        if (notes_.size() >= kNotesKept) {
            ++more_;
            return;
        }
        notes_.push_back("sandbox: the bundle's link " + shown(relative) + " leads outside it, to " + shown(target)
                         + ", which the scan cannot read");
    }

    const std::string& bundle_;
    Covered covered_;
    std::vector<std::string>& notes_;
    int walked_ = 0;
    int more_ = 0;
};

}  // namespace

ScanRoot::ScanRoot(const RootRequest& request)
{
    // The private folder's place outside is free to hide while the root is
    // built there: the private folder's choice keeps every bound path out
    // of it.
    if (request.private_folder.empty())
        return;
    staging_ = request.private_folder;
    working_folder_ = working_folder();
    proc_target_ = staging_ + "/proc";
    Planner planner(*this, working_folder_);
    planner.make_for_scan("/proc");
    planner.make_for_scan(request.private_folder);
    for (const std::string& path : system_locations())
        planner.reach(path, Planner::End::bind);
    for (const char* path : kRootLinks)
        planner.reach(path, Planner::End::bind);
    // First of what the caller names: relative paths start from it.
    planner.reach(working_folder_, Planner::End::folder);
    for (const std::string& path : request.readable)
        planner.reach(path, Planner::End::bind);
    planner.reach(request.program, Planner::End::bind);
    const std::string bundle = planner.reach(request.bundle, Planner::End::bind);
    if (!bundle.empty()) {
        // The file the loader maps: where the binary is a link out of the
        // bundle, its target is bound as well.
        const std::string binary_path = vst3_gui::module_binary_path(request.bundle);
        const std::string binary = resolved(binary_path);
        const bool outside = !binary.empty() && !lies_under(binary, bundle) && !planner.covered(binary);
        planner.reach(binary_path, Planner::End::bind);
        if (outside)
            binary_target_ = binary;
        const auto covered = [&planner](const std::string& path) { return planner.covered(path); };
        OutwardLinks<decltype(covered)> links(bundle, covered, notes_);
        struct stat status;
        if (::stat(bundle.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            links.walk(bundle, {}, 0);
        links.finish();
    }
    // The private folder's mount point.
    planner.reach(parent_of(request.private_folder), Planner::End::folder);
    Operation point{Step::folder, staging_ + request.private_folder, {}};
    operations_.push_back(std::move(point));
}

namespace {

// An empty file or folder to bind onto.
SANDBOX_CHILD_SAFE int make_mount_point(const char* target, bool folder) noexcept
{
    const int made = folder ? ::mkdir(target, 0755) : ::mknod(target, S_IFREG | 0644, 0);
    return made == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

// The flags of a remount that makes a bind of `operation` read-only (but
// /dev/null) and keeps the flags its source's mount has locked. Devices keep
// their nodes usable; nothing bound may raise privileges.
unsigned long ScanRoot::remount_flags(const Operation& operation) noexcept
{
    return MS_REMOUNT | MS_BIND | MS_NOSUID | operation.locked_flags
        | (operation.step == Step::device ? MS_NOEXEC : MS_NODEV) | (operation.writable ? 0 : MS_RDONLY);
}

SANDBOX_CHILD_SAFE int ScanRoot::bind(const Operation& operation) noexcept
{
    if (::mount(operation.source.c_str(), operation.target.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return 0;
    // In a user namespace, a folder with mounts below it (/sys) is bound
    // only with them.
    if (errno != EINVAL || !operation.is_folder
        || ::mount(operation.source.c_str(), operation.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return errno;
    return 0;
}

SANDBOX_CHILD_SAFE int ScanRoot::build() const noexcept
{
    if (staging_.empty())
        return ENOENT;
    if (::mount("sandbox-root", staging_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kRootOptions) != 0)
        return errno;
    int error = 0;
    // The tree first: the root is made read-only with its binds, devices
    // and /proc are mounted on it after.
    for (const Operation& operation : operations_) {
        const char* const target = operation.target.c_str();
        if (operation.step == Step::folder)
            error = ::mkdir(target, 0755) == 0 || errno == EEXIST ? 0 : errno;
        else if (operation.step == Step::link)
            error = ::symlink(operation.source.c_str(), target) == 0 || errno == EEXIST ? 0 : errno;
        else
            error = make_mount_point(target, operation.is_folder);
        if (error)
            break;
    }
    if (!error)
        error = ::mkdir(proc_target_.c_str(), 0555) == 0 ? 0 : errno;
    for (const Operation& operation : operations_)
        if (!error && operation.step == Step::bind)
            error = bind(operation);
    // The root and every bind in it read-only at once; a kernel before 5.12
    // has each bind remounted (a folder bound with the mounts below it then
    // has only itself read-only).
    MountAttr read_only{kMountAttrReadOnly | kMountAttrNoSuid | kMountAttrNoDev, 0, 0, 0};
    if (!error && ::syscall(kMountSetattrCall, AT_FDCWD, staging_.c_str(), AT_RECURSIVE, &read_only, sizeof read_only) != 0) {
        for (const Operation& operation : operations_)
            if (!error && operation.step == Step::bind
                && ::mount(nullptr, operation.target.c_str(), nullptr, remount_flags(operation), nullptr) != 0)
                error = errno;
    }
    for (const Operation& operation : operations_)
        if (!error && operation.step == Step::device
            && (bind(operation) != 0
                || ::mount(nullptr, operation.target.c_str(), nullptr, remount_flags(operation), nullptr) != 0))
            error = errno;
    if (!error && ::mount("proc", proc_target_.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        error = errno;
    // Entered with chroot, not pivot_root: the old root stays mounted in the
    // namespace (made for the scan alone), out of the scan's reach, and is
    // not detached, which would cost a scan an RCU grace period (about
    // 0.3 ms here). Nothing outside is reachable: chroot and mounts need
    // capabilities that the process gives up next (and the filter refuses
    // them), it keeps no descriptor of a folder outside, its working folder
    // is inside, and the one process whose root is outside (the namespace's
    // first) cannot be traced or read through /proc (docs/sandbox.md).
    if (!error && (::chdir(staging_.c_str()) != 0 || ::chroot(".") != 0 || ::chdir("/") != 0))
        error = errno;
    if (error) {
        (void)::umount2(staging_.c_str(), MNT_DETACH);
        return error;
    }
    return 0;
}

SANDBOX_CHILD_SAFE int ScanRoot::seal() const noexcept
{
    if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, kRootOptions) != 0)
        return errno;
    // A working folder that could not be reached here is none inside either.
    return ::chdir(working_folder_.c_str()) == 0 || ::chdir("/") == 0 ? 0 : errno;
}

}  // namespace sandbox
