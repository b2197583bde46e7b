// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/paths/cache_folder.h"

#include "scan_all/error.h"
#include "scan_all/paths/module_paths.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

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

// Why `resolved`, a folder's resolved path, cannot hold the cache; nothing
// when nothing is against it.
std::optional<std::string> refusal_of(const std::filesystem::path& resolved)
{
    std::filesystem::path reached;
    for (const std::filesystem::path& component : resolved) {
        reached /= component;
        const std::string path = reached.string();
        if (path.size() > 1 && is_bundle_name(path))
            return reached == resolved ? "it is a module bundle" : "it is inside the module bundle '" + path + "'";
    }
    if (is_bundle_folder(resolved.string()))
        return "it is a module bundle";
    return std::nullopt;
}

}  // namespace

std::string default_cache_folder()
{
    if (const std::optional<std::string> cache_home = absolute_variable("XDG_CACHE_HOME"))
        return *cache_home + "/" + kFolderName;
    if (const std::optional<std::string> home = absolute_variable("HOME"))
        return *home + "/.cache/" + kFolderName;
    throw Error("cannot find the default cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
}

void check_cache_folder(const std::string& dir)
{
    // A path that cannot be resolved is left to the opening of the cache.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
    if (error)
        return;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        return;
    if (const std::optional<std::string> refusal = refusal_of(resolved))
        throw Error("cannot use the cache folder '" + dir + "': " + *refusal);
}

}  // namespace scan_all
