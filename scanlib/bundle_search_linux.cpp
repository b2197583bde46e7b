// SPDX-License-Identifier: GPL-3.0-or-later
// The locations of the SDK's Linux search, in its order: $HOME/.vst3,
// /usr/lib/vst3, /usr/local/lib/vst3, and vst3 beside the executable. The
// SDK's own search follows links to folders without memory (two links to "."
// make it run for ever), lists files and dangling links named *.vst3, and
// with a relative HOME searches the working directory; this one walks each
// folder once, lists each bundle directory once and never descends into one,
// and takes HOME only when it is an absolute path.
#include "scanlib/bundle_search.h"

#include "io/unique_fd.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vst3_gui {
namespace {

struct DirCloser
{
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

using FileId = std::pair<dev_t, ino_t>;

bool has_bundle_name(const char* name)
{
    const std::string_view text(name);
    constexpr std::string_view kExtension = ".vst3";
    return text.size() > kExtension.size() && text.substr(text.size() - kExtension.size()) == kExtension;
}

std::string joined(const std::string& folder, const char* name)
{
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

class BundleSearch
{
public:
    // Adds the bundles below `root`; a root that is no folder adds none.
    void search(const std::string& root)
    {
        io::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            walk(std::move(folder), root);
    }

    // The bundles found since the last call.
    std::vector<std::string> take_bundles() { return std::exchange(bundles_, {}); }

private:
    // Walks the open folder `fd`, named `path`, unless it was walked before.
    void walk(io::UniqueFd fd, const std::string& path)
    {
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0 || !walked_.insert({status.st_dev, status.st_ino}).second)
            return;
        const dev_t device = status.st_dev;
        const Directory folder(::fdopendir(fd.get()));
        if (!folder)
            return;
        fd.release();  // the directory stream owns it now
        while (const dirent* entry = ::readdir(folder.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // The file the entry names, links followed: a link is listed or
            // walked as what it points to; a dangling one is neither. A plain
            // directory is known by the entry's inode without a stat per
            // bundle (a mount point's differs from its root's, so a bundle
            // that is a mount point and also reached by a link is listed twice).
            FileId id{device, entry->d_ino};
            bool is_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat target {};
                if (::fstatat(::dirfd(folder.get()), entry->d_name, &target, 0) != 0)
                    continue;
                is_folder = S_ISDIR(target.st_mode);
                id = {target.st_dev, target.st_ino};
            }
            if (!is_folder)
                continue;
            if (has_bundle_name(entry->d_name)) {
                if (listed_.insert(id).second)
                    bundles_.push_back(joined(path, entry->d_name));
                continue;
            }
            io::UniqueFd child(
                ::openat(::dirfd(folder.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (child.valid())
                walk(std::move(child), joined(path, entry->d_name));
        }
    }

    std::set<FileId> walked_;
    std::set<FileId> listed_;
    std::vector<std::string> bundles_;
};

// The folder of the running executable, or empty.
std::string executable_folder()
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<size_t>(length));
    return target.substr(0, target.rfind('/'));
}

}  // namespace

std::vector<std::string> installed_bundles()
{
    BundleSearch search;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        search.search(joined(home, ".vst3"));
    search.search("/usr/lib/vst3/");
    search.search("/usr/local/lib/vst3/");
    if (const std::string folder = executable_folder(); !folder.empty())
        search.search(folder + "/vst3");
    return search.take_bundles();
}

std::vector<std::vector<std::string>> bundles_below(const std::vector<std::string>& folders)
{
    BundleSearch search;
    std::vector<std::vector<std::string>> found;
    found.reserve(folders.size());
    for (const std::string& folder : folders) {
        search.search(folder);
        found.push_back(search.take_bundles());
    }
    return found;
}

}  // namespace vst3_gui
