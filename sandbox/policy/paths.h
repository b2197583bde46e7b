// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as the policy compares them, before the scan's process starts: the
// private folder's choice and the scan root's plan.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sandbox {

// Whether `path` is `folder` or lies below it ("/" holds every path).
inline bool lies_under(std::string_view path, std::string_view folder) noexcept
{
    if (folder == "/")
        return true;
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The path with every link resolved (realpath); empty where it leads to nothing.
inline std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace sandbox
