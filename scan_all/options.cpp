// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/options.h"

#include <algorithm>
#include <climits>
#include <charconv>
#include <string_view>
#include <unistd.h>

namespace scan_all {
namespace {

constexpr std::string_view kProgram = "plugin_scan_all: ";
constexpr long long kMaxTimeoutSeconds = 1000000;

std::optional<int> parse_jobs(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxJobs)
        return std::nullopt;
    return value;
}

// Decimal seconds ("2", "0.25", ".5", "1.") as whole milliseconds, rounded
// up; no sign, no exponent. Read digit by digit, so that the value is exact
// ("0.07" is 70 ms) and the program needs no floating point.
std::optional<std::chrono::milliseconds> parse_timeout(std::string_view text)
{
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point < text.size() ? text.substr(point + 1) : std::string_view();
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (!digits(whole) || !digits(fraction))
        return std::nullopt;
    long long milliseconds = 0;
    for (const char c : whole) {
        milliseconds = milliseconds * 10 + (c - '0') * 1000;
        if (milliseconds > kMaxTimeoutSeconds * 1000)
            return std::nullopt;
    }
    long long scale = 100;
    bool rest = false;  // a digit below a millisecond that is not 0
    for (const char c : fraction) {
        if (scale > 0)
            milliseconds += (c - '0') * scale;
        else
            rest = rest || c != '0';
        scale /= 10;
    }
    if (rest)
        ++milliseconds;
    if (milliseconds <= 0 || milliseconds > kMaxTimeoutSeconds * 1000)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

// Splits "--name=value" into name and value.
struct Argument
{
    std::string_view name;
    std::optional<std::string_view> inline_value;
};

Argument split(std::string_view argument)
{
    const std::size_t equals = argument.find('=');
    if (argument.substr(0, 2) != "--" || equals == std::string_view::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

ParsedOptions failure(std::string message)
{
    return {std::nullopt, std::string(kProgram) + message + " (see --help)"};
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv)
{
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const Argument parsed = split(argument);
        const std::string name(parsed.name);
        if (name == "--help" || name == "-h" || name == "--version") {
            if (parsed.inline_value)
                return failure("option '" + name + "' takes no value");
            (name == "--version" ? options.show_version : options.show_help) = true;
            continue;
        }
        if (name == "--rescan" || name == "--rescan-failed") {
            if (parsed.inline_value)
                return failure("option '" + name + "' takes no value");
            const RescanMode mode = name == "--rescan" ? RescanMode::all : RescanMode::failed;
            options.rescan = std::max(options.rescan, mode);
            continue;
        }
        if (name != "--jobs" && name != "-j" && name != "--timeout" && name != "--scanner" && name != "--moduleinfo"
            && name != "--cache" && name != "--format")
            return failure("unknown option '" + std::string(argument) + "'");

        std::string_view value;
        if (parsed.inline_value) {
            value = *parsed.inline_value;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return failure("option '" + name + "' needs a value");
        }
        if (name == "--jobs" || name == "-j") {
            options.jobs = parse_jobs(value);
            if (!options.jobs)
                return failure("--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '"
                               + std::string(value) + "'");
        } else if (name == "--timeout") {
            const auto timeout = parse_timeout(value);
            if (!timeout)
                return failure("--timeout wants a number of seconds above 0, not '" + std::string(value) + "'");
            options.timeout = *timeout;
        } else if (name == "--moduleinfo") {
            if (value == "check")
                options.moduleinfo = ModuleInfoMode::check;
            else if (value == "prefer")
                options.moduleinfo = ModuleInfoMode::prefer;
            else
                return failure("--moduleinfo wants check or prefer, not '" + std::string(value) + "'");
        } else if (name == "--format") {
            if (value == "jsonl")
                options.format = OutputFormat::json_lines;
            else if (value == "table")
                options.format = OutputFormat::table;
            else
                return failure("--format wants jsonl or table, not '" + std::string(value) + "'");
        } else {
            if (value.empty())
                return failure(name + " wants a path, not an empty argument");
            (name == "--cache" ? options.cache_dir : options.scanner) = std::string(value);
        }
    }
    if (options.rescan != RescanMode::none && !options.cache_dir)
        return failure(std::string(options.rescan == RescanMode::all ? "--rescan" : "--rescan-failed")
                       + " needs --cache");
    return {std::move(options), {}};
}

std::string usage_text()
{
    return "usage: plugin_scan_all [options] [path.vst3 ...]\n"
           "\n"
           "Scans each installed VST 3 module (or each bundle given) in its own\n"
           "plugin_scanner process and prints one JSON line per module, in list order:\n"
           "  {\"path\",\"status\",\"plugins\",\"exit\",\"signal\",\"diagnostics\",\"cached\"}\n"
           "with status ok, no-audio-classes, failed, crashed or timeout.\n"
           "\n"
           "options:\n"
           "  -j, --jobs N         scans at a time (default: the number of processors)\n"
           "  --timeout SECONDS    time limit of one scan; then it is killed (default: 30)\n"
           "  --scanner PATH       the plugin_scanner to run (default: the one next to\n"
           "                       this program)\n"
           "  --moduleinfo check   also say whether each module's moduleinfo.json matches\n"
           "                       its scan (\"moduleinfo\", \"moduleinfo_diagnostics\")\n"
           "  --moduleinfo prefer  list a module from its moduleinfo.json without loading\n"
           "                       it where the file allows (\"source\")\n"
           "  --cache DIR          keep the results in DIR and answer from it while a\n"
           "                       module's files and the scanner are unchanged\n"
           "  --rescan-failed      with --cache: scan again what did not end ok or\n"
           "                       no-audio-classes\n"
           "  --rescan             with --cache: scan everything again, refresh the cache\n"
           "  --format FORMAT      jsonl (the default) or table, for people\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "  --                   the arguments that follow are paths\n"
           "\n"
           "Progress goes to stderr when it is a terminal, and a summary at the end.\n"
           "Exit status: 0 when every module got its line (whatever its status), 1 when\n"
           "the scanner cannot be run or the output cannot be written, 2 for a bad\n"
           "command line, 128+N when ended by signal N.\n";
}

std::string default_scanner_path()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    path.resize(slash + 1);
    return path + "plugin_scanner";
}

}  // namespace scan_all
