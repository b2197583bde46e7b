// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/options.h"

#include <algorithm>
#include <map>
#include <utility>
#include <climits>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

// Where the installation keeps the internal programs, from its folder of
// programs ("../libexec/plugin_scanner").
#ifndef PLUGIN_SCAN_ALL_LIBEXEC_FROM_BIN
#define PLUGIN_SCAN_ALL_LIBEXEC_FROM_BIN "../libexec/plugin_scanner"
#endif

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

// A descriptor number to write to: not stdin, not stdout.
std::optional<int> parse_descriptor(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 2)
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

// The options, as the command line names them.
enum class OptionId
{
    help,
    version,
    quiet,
    rescan,
    rescan_failed,
    default_cache,
    jobs,
    timeout,
    scanner,
    describe,
    probe,
    moduleinfo,
    cache,
    format,
    stream,
    progress_fd,
    list_cached,
    forget,
    gone,
    no_sandbox,
    require_sandbox,
    sandbox_read,
};

struct OptionForm
{
    std::string_view long_name;
    char short_name;  // 0: none
    bool takes_value;
    OptionId id;
    bool repeatable = false;  // a value each time it is given
};

constexpr OptionForm kOptionForms[] = {
    {"--help", 'h', false, OptionId::help},
    {"--version", 0, false, OptionId::version},
    {"--quiet", 'q', false, OptionId::quiet},
    {"--rescan", 0, false, OptionId::rescan},
    {"--rescan-failed", 0, false, OptionId::rescan_failed},
    {"--default-cache", 'c', false, OptionId::default_cache},
    {"--jobs", 'j', true, OptionId::jobs},
    {"--timeout", 0, true, OptionId::timeout},
    {"--scanner", 0, true, OptionId::scanner},
    {"--describe", 0, false, OptionId::describe},
    {"--probe", 0, true, OptionId::probe},
    {"--moduleinfo", 0, true, OptionId::moduleinfo},
    {"--cache", 0, true, OptionId::cache},
    {"--format", 0, true, OptionId::format},
    {"--stream", 0, false, OptionId::stream},
    {"--progress-fd", 0, true, OptionId::progress_fd},
    {"--list-cached", 0, false, OptionId::list_cached},
    {"--forget", 0, false, OptionId::forget},
    {"--gone", 0, false, OptionId::gone},
    {"--no-sandbox", 0, false, OptionId::no_sandbox},
    {"--require-sandbox", 0, false, OptionId::require_sandbox},
    {"--sandbox-read", 0, true, OptionId::sandbox_read, true},
};

// Pairs of options that say contrary things.
constexpr std::pair<OptionId, OptionId> kExclusive[] = {
    {OptionId::cache, OptionId::default_cache},
    {OptionId::list_cached, OptionId::forget},
    {OptionId::list_cached, OptionId::gone},
    {OptionId::forget, OptionId::gone},
    {OptionId::list_cached, OptionId::stream},
    {OptionId::forget, OptionId::stream},
    {OptionId::gone, OptionId::stream},
    {OptionId::no_sandbox, OptionId::require_sandbox},
    // Without the sandbox everything can be read: granting a path means nothing.
    {OptionId::no_sandbox, OptionId::sandbox_read},
};

const OptionForm* find_long(std::string_view name) noexcept
{
    for (const OptionForm& form : kOptionForms) {
        if (form.long_name == name)
            return &form;
    }
    return nullptr;
}

const OptionForm* find_short(char name) noexcept
{
    for (const OptionForm& form : kOptionForms) {
        if (form.short_name != 0 && form.short_name == name)
            return &form;
    }
    return nullptr;
}

ParsedOptions failure(std::string message)
{
    return {std::nullopt, std::string(kProgram) + message + " (see --help)"};
}

// One option as the command line gives it.
struct Given
{
    const OptionForm* form;
    std::string name;                     // as written: "--jobs", "-j"
    std::optional<std::string_view> value;
    std::string shown;                    // as written, value included: "--jobs 4", "-j4"
};

class Parser
{
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    ParsedOptions parse()
    {
        bool options_ended = false;
        for (index_ = 1; index_ < argc_; ++index_) {
            const std::string_view argument = argv_[index_];
            if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
                options_.paths.emplace_back(argument);
            } else if (argument == "--") {
                options_ended = true;
            } else if (std::optional<std::string> error =
                           argument.substr(0, 2) == "--" ? long_option(argument) : short_options(argument)) {
                return failure(std::move(*error));
            }
        }
        // The table is made at the end, of every line: nothing to stream.
        if (options_.stream && options_.format == OutputFormat::table)
            return failure("'" + seen_[OptionId::stream] + "' and '" + seen_[OptionId::format] + "' exclude each other");
        if (options_.query != CacheQuery::none) {
            const std::string& query = query_given();
            if (!options_.cache_dir && !options_.default_cache)
                return failure(query + " needs --cache DIR or -c");
            if (options_.format == OutputFormat::table || options_.rescan != RescanMode::none)
                return failure(query + " asks the cache and scans nothing: no " + other_than_query());
            if (options_.query == CacheQuery::forget && options_.paths.empty())
                return failure("--forget needs the paths of the modules to forget");
        }
        // A description needs the module loaded, which prefer avoids.
        if (options_.describe && options_.moduleinfo == ModuleInfoMode::prefer)
            return failure("'" + seen_[OptionId::describe] + "' and '" + seen_[OptionId::moduleinfo]
                           + "' exclude each other");
        if (options_.probe && !options_.describe)
            return failure("--probe needs --describe");
        if (options_.rescan != RescanMode::none && !options_.cache_dir && !options_.default_cache)
            return failure(std::string(options_.rescan == RescanMode::all ? "--rescan" : "--rescan-failed")
                           + " needs --cache DIR or -c");
        return {std::move(options_), {}};
    }

private:
    // "--name", "--name value" or "--name=value"; an error or nothing.
    std::optional<std::string> long_option(std::string_view argument)
    {
        const std::size_t equals = argument.find('=');
        const std::string name(argument.substr(0, equals));
        const OptionForm* form = find_long(name);
        if (!form)
            return "unknown option '" + std::string(argument) + "'";
        Given given{form, name, std::nullopt, std::string(argument)};
        if (equals != std::string_view::npos) {
            if (!form->takes_value)
                return "option '" + name + "' takes no value";
            given.value = argument.substr(equals + 1);
        } else if (form->takes_value) {
            if (index_ + 1 >= argc_)
                return "option '" + name + "' needs a value";
            given.value = argv_[++index_];
            given.shown += ' ';
            given.shown += *given.value;
        }
        return take(given);
    }

    // "-q", "-qc", "-j4", "-j 4", "-qj4".
    std::optional<std::string> short_options(std::string_view argument)
    {
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name{'-', argument[at]};
            const OptionForm* form = find_short(argument[at]);
            if (!form)
                return "unknown option '" + name + "'";
            Given given{form, name, std::nullopt, name};
            if (form->takes_value) {
                if (at + 1 < argument.size()) {
                    given.value = argument.substr(at + 1);
                    given.shown += *given.value;
                } else if (index_ + 1 < argc_) {
                    given.value = argv_[++index_];
                    given.shown += ' ';
                    given.shown += *given.value;
                } else {
                    return "option '" + name + "' needs a value";
                }
                at = argument.size();
            }
            if (std::optional<std::string> error = take(given))
                return error;
        }
        return std::nullopt;
    }

    // Refuses a second value and a contrary option, then applies `given`.
    std::optional<std::string> take(const Given& given)
    {
        const OptionId id = given.form->id;
        if (given.form->takes_value && !given.form->repeatable) {
            if (const auto first = seen_.find(id); first != seen_.end())
                return "'" + first->second + "' and '" + given.shown + "': give " + std::string(given.form->long_name)
                       + " once";
        }
        for (const auto& [one, other] : kExclusive) {
            if (id != one && id != other)
                continue;
            if (const auto first = seen_.find(id == one ? other : one); first != seen_.end())
                return "'" + first->second + "' and '" + given.shown + "' exclude each other";
        }
        seen_.emplace(id, given.shown);
        return apply(id, given.name, given.value.value_or(std::string_view()));
    }

    std::optional<std::string> apply(OptionId id, const std::string& name, std::string_view value)
    {
        switch (id) {
        case OptionId::help: options_.show_help = true; break;
        case OptionId::version: options_.show_version = true; break;
        case OptionId::quiet: options_.quiet = true; break;
        case OptionId::default_cache: options_.default_cache = true; break;
        case OptionId::stream: options_.stream = true; break;
        case OptionId::list_cached: options_.query = CacheQuery::list; break;
        case OptionId::forget: options_.query = CacheQuery::forget; break;
        case OptionId::gone: options_.query = CacheQuery::gone; break;
        case OptionId::describe: options_.describe = true; break;
        case OptionId::no_sandbox: options_.sandbox = SandboxMode::off; break;
        case OptionId::require_sandbox: options_.sandbox = SandboxMode::required; break;
        case OptionId::rescan: options_.rescan = RescanMode::all; break;
        case OptionId::rescan_failed: options_.rescan = std::max(options_.rescan, RescanMode::failed); break;
        case OptionId::jobs:
            options_.jobs = parse_jobs(value);
            if (!options_.jobs)
                return "--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '"
                       + std::string(value) + "'";
            break;
        case OptionId::timeout:
            if (const auto timeout = parse_timeout(value))
                options_.timeout = *timeout;
            else
                return "--timeout wants a number of seconds above 0, not '" + std::string(value) + "'";
            break;
        case OptionId::moduleinfo:
            if (value == "check")
                options_.moduleinfo = ModuleInfoMode::check;
            else if (value == "prefer")
                options_.moduleinfo = ModuleInfoMode::prefer;
            else
                return "--moduleinfo wants check or prefer, not '" + std::string(value) + "'";
            break;
        case OptionId::format:
            if (value == "jsonl")
                options_.format = OutputFormat::json_lines;
            else if (value == "table")
                options_.format = OutputFormat::table;
            else
                return "--format wants jsonl or table, not '" + std::string(value) + "'";
            break;
        case OptionId::progress_fd:
            options_.progress_fd = parse_descriptor(value);
            if (!options_.progress_fd)
                return "--progress-fd wants an open descriptor other than 0 and 1 (stdout has the results), not '"
                       + std::string(value) + "'";
            break;
        case OptionId::sandbox_read:
            return add_sandbox_read(value);
        case OptionId::scanner:
        case OptionId::probe:
        case OptionId::cache:
            if (value.empty())
                return name + " wants a path, not an empty argument";
            (id == OptionId::cache ? options_.cache_dir : id == OptionId::probe ? options_.probe : options_.scanner) =
                std::string(value);
            break;
        }
        return std::nullopt;
    }

    // A path for the scans to read, resolved as plugin_sandbox binds it:
    // it must be there, and not be the whole file system.
    std::optional<std::string> add_sandbox_read(std::string_view value)
    {
        if (value.empty())
            return std::string("--sandbox-read wants a path, not an empty argument");
        char buffer[PATH_MAX];
        if (!::realpath(std::string(value).c_str(), buffer))
            return "--sandbox-read wants a path that exists, not '" + std::string(value) + "' ("
                   + std::strerror(errno) + ")";
        const std::string resolved = buffer;
        if (resolved == "/")
            return "--sandbox-read '" + std::string(value) + "' names /, which would grant the whole file system";
        std::vector<std::string>& reads = options_.sandbox_reads;
        const auto at = std::lower_bound(reads.begin(), reads.end(), resolved);
        if (at == reads.end() || *at != resolved)
            reads.insert(at, resolved);
        return std::nullopt;
    }

    // The query option as given.
    const std::string& query_given()
    {
        for (const OptionId id : {OptionId::list_cached, OptionId::forget, OptionId::gone}) {
            if (seen_.count(id))
                return seen_[id];
        }
        return seen_[OptionId::list_cached];
    }

    // What a query does not go with, as given.
    std::string other_than_query()
    {
        if (options_.format == OutputFormat::table)
            return seen_[OptionId::format];
        return seen_.count(OptionId::rescan) ? seen_[OptionId::rescan] : seen_[OptionId::rescan_failed];
    }

    const int argc_;
    const char* const* argv_;
    int index_ = 1;
    Options options_;
    std::map<OptionId, std::string> seen_;  // the first of each option given, as written
};

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv)
{
    return Parser(argc, argv).parse();
}

std::string usage_text()
{
    return "usage: plugin_scan_all [options] [path.vst3 | folder ...]\n"
           "\n"
           "Scans each installed VST 3 module (or each bundle given, or found in a\n"
           "folder given) in a scanner process of its own and prints one JSON line\n"
           "per module, in list order:\n"
           "  {\"path\",\"status\",\"plugins\",\"exit\",\"signal\",\"diagnostics\",\"sandbox\",\n"
           "   \"sandbox_refused\",\"cached\"}\n"
           "with status ok, no-audio-classes, failed, crashed or timeout (those three\n"
           "with a \"reason\" after \"diagnostics\").\n"
           "\n"
           "options:\n"
           "  -j, --jobs N         scans at a time (default: the number of processors)\n"
           "  --timeout SECONDS    time limit of one module's scan; then it is killed\n"
           "                       (default: 30)\n"
           "  --scanner PATH       the scanner to run (default: the internal\n"
           "                       plugin_scan_module, which tells its verdict apart from\n"
           "                       what module code writes); one that does not answer\n"
           "                       --verdict-protocol, such as plugin_scanner, is judged\n"
           "                       from its report and stderr\n"
           "  --describe           run plugin_probe for each module instead: its object\n"
           "                       in \"description\", how it ended in \"description_end\";\n"
           "                       the scanner still scans where the probe fails, within\n"
           "                       what is left of the module's time limit\n"
           "  --probe PATH         with --describe: the plugin_probe to run (default:\n"
           "                       the one next to this program)\n"
           "  --moduleinfo check   also say whether each module's moduleinfo.json matches\n"
           "                       its scan (\"moduleinfo\", \"moduleinfo_diagnostics\")\n"
           "  --moduleinfo prefer  list a module from its moduleinfo.json without loading\n"
           "                       it where the file allows (\"source\")\n"
           "  --cache DIR          keep the results in DIR and answer from it while a\n"
           "                       module's files and the programs are unchanged\n"
           "  -c, --default-cache  the same in $XDG_CACHE_HOME/plugin_scanner, or in\n"
           "                       ~/.cache/plugin_scanner where that is not set\n"
           "  --rescan-failed      with a cache: scan again what did not end ok or\n"
           "                       no-audio-classes, and the descriptions that failed\n"
           "  --rescan             with a cache: scan everything again, refresh the cache\n"
           "  --format FORMAT      jsonl (the default) or table, for people\n"
           "  --stream             print each line as soon as its module is done, with\n"
           "                       its place in the list (\"index\"), not in list order\n"
           "  --progress-fd N      write progress events (JSON lines) to descriptor N\n"
           "  --list-cached        with a cache: print the lines that it holds (of the\n"
           "                       paths given, or all) without scanning, of the kind\n"
           "                       that --describe and --moduleinfo name\n"
           "  --forget             with a cache: drop the entries of the paths given\n"
           "  --gone               with a cache: print {\"path\",\"gone\"} for each module\n"
           "                       it holds (of the paths given, or all) that is gone\n"
           "  --no-sandbox         scan outside the scan sandbox (the default is inside,\n"
           "                       wherever the kernel offers Landlock)\n"
           "  --require-sandbox    scan nothing where the sandbox cannot be had\n"
           "  --sandbox-read PATH  let the scans in the sandbox read PATH as well (a file\n"
           "                       or a folder; repeatable; not with --no-sandbox)\n"
           "  -q, --quiet          no progress line and no summary on stderr\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "  --                   the arguments that follow are paths\n"
           "\n"
           "Progress goes to stderr when it is a terminal, and a summary at the end.\n"
           "Exit status: 0 when every module got its line (whatever its status), 1 when\n"
           "the scanner cannot be run or the output cannot be written, 2 for a bad\n"
           "command line, 128+N when ended by signal N.\n";
}

std::string program_next_to_this(std::string_view name)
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
    return path.append(name);
}

std::string internal_program(std::string_view name)
{
    const std::string beside = program_next_to_this(name);
    if (beside.empty() || ::access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::filesystem::path folder = std::filesystem::path(beside).parent_path();
    return (folder / PLUGIN_SCAN_ALL_LIBEXEC_FROM_BIN / name).lexically_normal().string();
}

}  // namespace scan_all
