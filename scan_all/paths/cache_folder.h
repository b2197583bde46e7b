// SPDX-License-Identifier: GPL-3.0-or-later
// Where the cache is kept: the folder named by --cache, or the user's cache
// folder for -c; and which folders are no place for it.
#pragma once

#include <optional>
#include <string>

namespace scan_all {

// $XDG_CACHE_HOME/plugin_scanner, or $HOME/.cache/plugin_scanner where
// XDG_CACHE_HOME is unset, empty or relative (the XDG rule); unset, with a
// line in `*error`, when HOME is no absolute path either.
std::optional<std::string> default_cache_folder(std::string* error);

// Why `dir` cannot hold the cache: it is a module bundle or inside one, where
// a listing would take the cache for part of the module ("it is inside the
// module bundle '/a/b.vst3'"); empty when nothing is against it. Links are
// followed as far as the path exists.
std::string cache_folder_refusal(const std::string& dir);

}  // namespace scan_all
