// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of plugin_scan_all.
#pragma once

#include "scan_all/moduleinfo/module_info_mode.h"
#include "scan_all/cache/rescan_mode.h"
#include "scan_all/output/output_format.h"
#include "scan_all/process/sandbox_mode.h"
#include "scan_all/error.h"
#include "command_line/option_table.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// Questions to the cache, answered without a scan.
enum class CacheQuery
{
    none,    // a run
    list,    // the lines that the cache holds (--list-cached)
    forget,  // drop the entries of the paths given (--forget)
    gone,    // the modules that the cache knows and that are gone (--gone)
};

// The time limit of a run of the checker where --timeout is not given:
// the checks process some 2,500 blocks per class, at up to 384 kHz.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{120000};

struct Options
{
    bool show_help = false;
    bool show_version = false;
    bool quiet = false;                      // no progress line, no summary
    std::optional<int> jobs;                 // unset: one per processor
    std::chrono::milliseconds timeout{30000};
    std::optional<std::string> scanner;      // unset: the plugin_scanner next to this program
    bool describe = false;                   // run plugin_probe for each module, plugin_scanner where it fails
    std::optional<std::string> probe;        // unset: the plugin_probe next to this program; only with describe
    bool parameters = false;                 // the probe lists each parameter; only with describe
    bool check = false;                      // run plugin_check for each module whose scan found audio classes
    std::optional<std::string> checker;      // unset: the plugin_check next to this program; only with check
    std::chrono::milliseconds check_timeout{kDefaultCheckTimeout};  // per run of the checker: --timeout where given
    ModuleInfoMode moduleinfo = ModuleInfoMode::off;
    std::vector<std::string> paths;          // empty: the installed modules
    std::optional<std::string> cache_dir;    // unset: nothing is kept, unless default_cache
    bool default_cache = false;              // keep the results in the user's cache folder
    RescanMode rescan = RescanMode::none;    // only with a cache
    OutputFormat format = OutputFormat::json_lines;
    bool stream = false;                     // each line as soon as its module is done, with its "index"
    bool problems = false;                   // only the lines and rows of modules that crashed, timed out or failed
    std::optional<int> progress_fd;          // where the progress events go; unset: nowhere
    CacheQuery query = CacheQuery::none;
    SandboxMode sandbox = SandboxMode::automatic;
    std::vector<std::string> sandbox_reads;  // --sandbox-read: resolved (realpath), sorted, each once
};

// A command line that cannot be used: what() is its one line, which ends
// with "(see --help)".
class UsageError : public Error
{
public:
    explicit UsageError(const std::string& message) : Error(message + " (see --help)") {}
};

// Reads argv[1..argc). Options come before or between paths; "--" ends them.
// Values follow as the next argument, after "=" ("--jobs=4"), or attached to
// a short option ("-j4"); short options without a value may be grouped
// ("-qc"), as getopt reads them. An option that takes a value may be given
// once (--sandbox-read as often as wanted), and options that exclude each
// other not together. A --sandbox-read path is resolved here: one that does
// not resolve, or resolves to /, makes the command line unusable. Throws
// UsageError for a command line that cannot be used.
Options parse_options(int argc, const char* const* argv);

// The options as --help lists them, in its order, "--" last (for the
// completion).
std::vector<command_line::Option> option_forms();

// The text that --help prints.
std::string usage_text();

// "<directory of this executable>/<name>" (the default plugin_probe, the
// plugin_sandbox), or empty when the executable's own path cannot be read.
std::string program_next_to_this(std::string_view name);

// The internal program `name` (plugin_scan_module): next to this executable
// where it is there (the build tree), else in the installation's folder of
// internal programs (<prefix>/libexec/plugin_scanner/, found from this
// executable's <prefix>/bin/); empty when the executable's own path cannot
// be read.
std::string internal_program(std::string_view name);

}  // namespace scan_all
