// SPDX-License-Identifier: GPL-3.0-or-later
// What a run is asked to do, and the command line of plugin_scan_all that
// does it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace client {

enum class Cache
{
    none,
    folder,  // --cache DIR
    user,    // --default-cache
};

enum class Rescan
{
    none,
    failed,  // --rescan-failed
    all,     // --rescan
};

// The setters of the C interface check each value; 0 or empty is
// plugin_scan_all's default.
struct Options
{
    std::string program;  // empty: the one installed beside the library
    std::vector<std::string> paths;
    Cache cache = Cache::none;
    std::string cache_folder;
    Rescan rescan = Rescan::none;
    bool describe = false;
    bool parameters = false;  // --parameters, which plugin_scan_all takes with --describe only
    bool problems = false;
    bool check = false;
    std::int32_t jobs = 0;
    std::int64_t time_limit_milliseconds = 0;
};

// plugin_scan_all's arguments for `options`, `program` first: its lines as
// each module is done (--stream), its progress events on descriptor
// `progress_fd`, no progress or summary line on standard error.
std::vector<std::string> scan_all_arguments(const Options& options, const std::string& program, int progress_fd);

// The plugin_scan_all installed beside this library: the bin/ folder of the
// prefix whose library folder holds the library's file (links followed).
// Throws client::Error where the library cannot tell its own file.
std::string installed_scan_all();

}  // namespace client
