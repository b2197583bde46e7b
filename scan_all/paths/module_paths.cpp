// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/paths/module_paths.h"

#include "scanlib/bundle_search.h"
#include "scanlib/module_binary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace scan_all {
namespace {

bool is_directory(const std::string& path) noexcept
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The last component of `path`, trailing slashes aside.
std::string_view last_component(std::string_view path) noexcept
{
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return {};
    path = path.substr(0, end + 1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `path` up to its last '/', or empty.
std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The folders of a bundle's Contents, Resources aside: its machine folders,
// sorted, as "Contents/<name>/" joined by ", "; empty when there is none.
std::string machine_folders_in(const std::string& contents)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(contents, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code type_error;
        const std::string name = entry->path().filename().string();
        if (name != "Resources" && entry->is_directory(type_error))
            names.push_back("Contents/" + name + "/");
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Why bundle `path` has no binary for this machine; nothing when it has its folder.
std::optional<Refusal> missing_machine_folder(const std::string& path)
{
    const std::string machine = parent_of(vst3_gui::module_binary_path(path));
    if (machine.empty() || is_directory(machine))
        return std::nullopt;
    const std::string contents = parent_of(machine);
    std::string found;
    if (!is_directory(contents))
        found = "no Contents folder";
    else if (found = machine_folders_in(contents); found.empty())
        found = "no machine folder";
    return Refusal{"no-binary", "no binary for this machine: looked for Contents/"
                                    + std::string(last_component(machine)) + "/, found " + found};
}

}  // namespace

bool is_bundle_name(std::string_view path) noexcept
{
    constexpr std::string_view kExtension = ".vst3";
    const std::string_view name = last_component(path);
    return name.size() > kExtension.size() && name.substr(name.size() - kExtension.size()) == kExtension;
}

bool is_bundle_folder(const std::string& path)
{
    return is_directory(path) && (is_bundle_name(path) || is_directory(path + "/Contents"));
}

std::vector<std::string> modules_of(const std::vector<std::string>& given)
{
    std::vector<bool> searched(given.size());
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < given.size(); ++i) {
        searched[i] = !given[i].empty() && is_directory(given[i]) && !is_bundle_folder(given[i]);
        if (searched[i])
            folders.push_back(given[i]);
    }
    if (folders.empty())
        return given;
    std::vector<std::vector<std::string>> found = vst3_gui::bundles_below(folders);
    std::vector<std::string> modules;
    std::size_t folder = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!searched[i]) {
            modules.push_back(given[i]);
            continue;
        }
        std::vector<std::string>& bundles = found[folder++];
        // A folder whose bundles were all listed for an earlier one adds
        // nothing; only one that holds none has a line of its own.
        if (bundles.empty() && vst3_gui::bundles_below({given[i]}).front().empty())
            modules.push_back(given[i]);
        for (std::string& bundle : bundles)
            modules.push_back(std::move(bundle));
    }
    return modules;
}

std::optional<Refusal> not_a_module(const std::string& path, bool refuse_missing)
{
    if (path.empty())
        return Refusal{"empty-path", "an empty path names no module"};
    // A link that leads nowhere is nothing at its path either; a path that
    // cannot be looked at (EACCES) is left to the scanner to tell.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && refuse_missing && (errno == ENOENT || errno == ENOTDIR))
        return Refusal{"not-found", std::string("nothing at this path: ") + std::strerror(errno)};
    if (!S_ISDIR(status.st_mode))
        return std::nullopt;  // the scanner says what it is not
    if (is_bundle_folder(path))
        return missing_machine_folder(path);
    std::error_code error;
    std::filesystem::directory_iterator folder(path, error);
    if (error)
        return Refusal{"no-bundles", "cannot read this folder: " + error.message()};
    return Refusal{"no-bundles", "no bundle (*.vst3) in this folder or below it"};
}

}  // namespace scan_all
