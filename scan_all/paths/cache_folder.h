// SPDX-License-Identifier: GPL-3.0-or-later
// Where the cache is kept: the folder named by --cache, or the user's cache
// folder for -c; and which folders are no place for it.
#pragma once

#include <string>

namespace scan_all {

// $XDG_CACHE_HOME/plugin_scanner, or $HOME/.cache/plugin_scanner where
// XDG_CACHE_HOME is unset, empty or relative (the XDG rule). Throws Error
// when HOME is no absolute path either.
std::string default_cache_folder();

// Throws Error when `dir` cannot hold the cache: it is a module bundle or
// inside one, where a listing would take the cache for part of the module
// ("... it is inside the module bundle '/a/b.vst3'"). Links are followed as
// far as the path exists.
void check_cache_folder(const std::string& dir);

}  // namespace scan_all
