// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/paths/cache_folder.h"

#include "scan_all/paths/module_paths.h"

#include <cstdlib>
#include <filesystem>

namespace scan_all {
namespace {

// Builds the default cache folder's path from the environment alone, and separately checks a given
// folder against module bundles by walking its resolved path. Neither function creates a folder.
constexpr const char* kFolderName = "plugin_scanner";

// The variable's value when it is an absolute path.
std::optional<std::string> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value has its terminator as first character, so it counts as not absolute.
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> default_cache_folder(std::string* error)
{
    if (const std::optional<std::string> cache_home = absolute_variable("XDG_CACHE_HOME"))
        return *cache_home + "/" + kFolderName;
    if (const std::optional<std::string> home = absolute_variable("HOME"))
        return *home + "/.cache/" + kFolderName;
    *error = "cannot find the default cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path";
    return std::nullopt;
}

std::string cache_folder_refusal(const std::string& dir)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
    // A path that cannot be resolved gives the same empty answer as one with nothing against it.
    if (error)
        return {};
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        return {};
    std::filesystem::path reached;
    // From the root down, so the outermost bundle is the one named: /a/b.vst3/c.vst3 gives "inside
    // '/a/b.vst3'".
    for (const std::filesystem::path& component : resolved) {
        reached /= component;
        const std::string path = reached.string();
        if (path.size() > 1 && is_bundle_name(path))
            return reached == resolved ? "it is a module bundle" : "it is inside the module bundle '" + path + "'";
    }
    // Catches a bundle known by its Contents folder, not its name; parents are tested by name
    // only.
    return is_bundle_folder(resolved.string()) ? "it is a module bundle" : std::string();
}

}  // namespace scan_all
