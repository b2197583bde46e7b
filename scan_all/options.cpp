// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/options.h"

#include "command_line/option_table.h"
#include "scan_all/run/descriptor_budget.h"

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

// The upper limit that parse_timeout applies, both while it adds up digits and to the result. In
// milliseconds it is 1000000000, far below what a long long holds.
constexpr long long kMaxTimeoutSeconds = 1000000;

std::optional<int> parse_jobs(std::string_view text)
{
    int value = 0;
    // from_chars skips no spaces and takes no "+". It stops at the first character that is not
    // part of the number, so `end` must be compared with the end of the text: "4x" gives 4 but is
    // refused. A number too big for an int comes back as an error, and "-1" parses and then fails
    // the lower bound.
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
    // 2, which is stderr, is the lowest number accepted. As in parse_jobs, the whole text must
    // have been used up.
    if (error != std::errc() || end != text.data() + text.size() || value < 2)
        return std::nullopt;
    return value;
}

// Decimal seconds ("2", "0.25", ".5", "1.") as whole milliseconds, rounded
// up; no sign, no exponent. Read digit by digit, so that the value is exact
// ("0.07" is 70 ms) and the program needs no floating point.
std::optional<std::chrono::milliseconds> parse_timeout(std::string_view text)
{
    // Without a point, find gives npos, which min turns into the length of the text, so that
    // `whole` is then the full text. Only the first point splits: "1.2.3" leaves "2.3" as the
    // fraction, which the digit test refuses.
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point < text.size() ? text.substr(point + 1) : std::string_view();
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "" and "." have no digit on either side. One empty part is fine, as in ".5" and "1.",
    // because all_of is true for an empty range.
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (!digits(whole) || !digits(fraction))
        return std::nullopt;
    long long milliseconds = 0;
    for (const char c : whole) {
        // Each digit is added already in milliseconds: "12" goes from 0 to 1000 and then to 10000
        // + 2000 = 12000.
        milliseconds = milliseconds * 10 + (c - '0') * 1000;
        // Tested after each digit and not just at the end, so that a long row of digits is refused
        // before the multiplication could overflow.
        if (milliseconds > kMaxTimeoutSeconds * 1000)
            return std::nullopt;
    }
    // What one unit of the next fraction digit is worth in milliseconds: 100, 10, 1, then 0. For
    // "0.07" the digits add 0 * 100 and 7 * 10, which makes 70. From the fourth digit on the scale
    // is 0 and the digits count only towards `rest`.
    long long scale = 100;
    bool rest = false;  // a digit below a millisecond that is not 0
    for (const char c : fraction) {
        if (scale > 0)
            milliseconds += (c - '0') * scale;
        else
            rest = rest || c != '0';
        scale /= 10;
    }
    // "0.2501" becomes 251 ms and "0.2500" stays 250. Rounding up also keeps a tiny value such as
    // "0.0001" from becoming 0, which would be refused.
    if (rest)
        ++milliseconds;
    // The upper limit is tested again because the fraction and the rounding come after the loop's
    // test: "1000000" passes, "1000000.0001" is one millisecond too many.
    if (milliseconds <= 0 || milliseconds > kMaxTimeoutSeconds * 1000)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

// The options, for the rules between them.
enum class OptionId
{
    jobs,
    timeout,
    scanner,
    describe,
    probe,
    parameters,
    check,
    checker,
    moduleinfo,
    cache,
    default_cache,
    rescan_failed,
    rescan,
    format,
    stream,
    problems,
    progress_fd,
    list_cached,
    forget,
    gone,
    no_sandbox,
    require_sandbox,
    sandbox_read,
    quiet,
    help,
    version,
    end,
};

// One option: how it is written and shown, and what it does to Options
// with its value (empty for a flag). The value of a word option is one of
// its words, and that of a file or folder not empty, by the time `apply`
// has it; `apply` throws UsageError for a value that it refuses.
struct OptionRow
{
    // The key under which the parser remembers that the option was given, and by which kExclusive
    // names it.
    OptionId id;
    // The spelling, the kind of value and the help text. The parser, usage_text and option_forms
    // all take them from here.
    command_line::Option form;
    void (*apply)(Options& options, std::string_view value);  // null for "--"
    // Lets take() accept the option more than once although it has a value; `apply` then has to
    // add to what is there instead of replacing it.
    bool repeatable = false;                                   // a value each time it is given
};

void apply_jobs(Options& options, std::string_view value)
{
    // A refused value throws, so after a finished parse an empty `jobs` means that --jobs was not
    // given.
    options.jobs = parse_jobs(value);
    if (!options.jobs)
        throw UsageError("--jobs wants a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '"
                         + std::string(value) + "'");
}

void apply_timeout(Options& options, std::string_view value)
{
    // Parsed into a local first, so that the time limit already in the options is replaced only by
    // a value that was accepted.
    const auto timeout = parse_timeout(value);
    if (!timeout)
        throw UsageError("--timeout wants a number of seconds above 0, not '" + std::string(value) + "'");
    options.timeout = *timeout;
}

void apply_progress_fd(Options& options, std::string_view value)
{
    options.progress_fd = parse_descriptor(value);
    if (!options.progress_fd)
        throw UsageError("--progress-fd wants an open descriptor other than 0 and 1 (stdout has the results), not '"
                         + std::string(value) + "'");
}

// A path for the scans to read, resolved as plugin_sandbox binds it: it must
// be there, and not be the whole file system. Kept sorted, each once.
void apply_sandbox_read(Options& options, std::string_view value)
{
    // realpath writes up to PATH_MAX bytes into a buffer that the caller brings. The view is
    // copied into a string for the call, because a string_view does not promise a NUL at its end.
    char buffer[PATH_MAX];
    if (!::realpath(std::string(value).c_str(), buffer))
        throw UsageError("--sandbox-read wants a path that exists, not '" + std::string(value) + "' ("
                         + std::strerror(errno) + ")");
    const std::string resolved = buffer;
    // Tested on the resolved path, so that "/usr/.." or a link to the root is refused as well as a
    // plain "/".
    if (resolved == "/")
        throw UsageError("--sandbox-read '" + std::string(value)
                         + "' names /, which would grant the whole file system");
    std::vector<std::string>& reads = options.sandbox_reads;
    // One search gives both the place to insert and the duplicate, if there is one. With /a and /c
    // kept, /b goes in before /c, while a second /c finds itself and is dropped. Two spellings
    // that resolve to the same path count as one.
    const auto at = std::lower_bound(reads.begin(), reads.end(), resolved);
    if (at == reads.end() || *at != resolved)
        reads.insert(at, resolved);
}

using command_line::Value;

// The words that take() accepts for --moduleinfo. The option's `apply` tells just "check" apart,
// so a word added here has to be handled there too.
constexpr command_line::Word kModuleInfoModes[] = {
    {"check", "also say whether each module's moduleinfo.json matches\n"
              "its scan (\"moduleinfo\", \"moduleinfo_diagnostics\")"},
    {"prefer", "list a module from its moduleinfo.json without loading\n"
               "it where the file allows (\"source\")"},
};
constexpr command_line::Word kFormats[] = {{"jsonl", {}}, {"table", {}}};

// In the order of --help.
constexpr OptionRow kOptions[] = {
    {OptionId::jobs, {"--jobs", 'j', Value::number, "N", "scans at a time (default: the number of processors)"},
     apply_jobs},
    {OptionId::timeout,
     {"--timeout", 0, Value::number, "SECONDS",
      "time limit of one module's scan; then it is killed\n"
      "(default: 30)"},
     apply_timeout},
    {OptionId::scanner,
     {"--scanner", 0, Value::file, "PATH",
      "the scanner to run (default: the internal\n"
      "plugin_scan_module, which tells its verdict apart from\n"
      "what module code writes); one that does not answer\n"
      "--verdict-protocol, such as plugin_scanner, is judged\n"
      "from its report and stderr"},
     [](Options& options, std::string_view value) { options.scanner = std::string(value); }},
    {OptionId::describe,
     {"--describe", 0, Value::none, {},
      "run plugin_probe for each module instead: its object\n"
      "in \"description\", how it ended in \"description_end\";\n"
      "the scanner still scans where the probe fails, within\n"
      "what is left of the module's time limit; a probe that\n"
      "an audio class ended runs again without that class\n"
      "(\"description_culprits\")"},
     [](Options& options, std::string_view) { options.describe = true; }},
    {OptionId::probe,
     {"--probe", 0, Value::file, "PATH",
      "with --describe: the plugin_probe to run (default:\n"
      "the one next to this program)"},
     [](Options& options, std::string_view value) { options.probe = std::string(value); }},
    {OptionId::parameters,
     {"--parameters", 0, Value::none, {},
      "with --describe: each audio class's parameters too\n"
      "(\"parameter_list\")"},
     [](Options& options, std::string_view) { options.parameters = true; }},
    {OptionId::check,
     {"--check", 0, Value::none, {},
      "run plugin_check too for each module with audio\n"
      "classes: its object in \"check\", how it ended in\n"
      "\"check_end\"; each run within --timeout (default: 120)"},
     [](Options& options, std::string_view) { options.check = true; }},
    {OptionId::checker,
     {"--checker", 0, Value::file, "PATH",
      "with --check: the plugin_check to run (default: the\n"
      "one next to this program)"},
     [](Options& options, std::string_view value) { options.checker = std::string(value); }},
    {OptionId::moduleinfo,
     {"--moduleinfo", 0, Value::word, {}, {}, kModuleInfoModes},
     [](Options& options, std::string_view value) {
         // take() has already refused a word that is not in kModuleInfoModes, so what is not
         // "check" can only be "prefer".
         options.moduleinfo = value == "check" ? ModuleInfoMode::check : ModuleInfoMode::prefer;
     }},
    {OptionId::cache,
     {"--cache", 0, Value::folder, "DIR",
      "keep the results in DIR and answer from it while a\n"
      "module's files and the programs are unchanged"},
     [](Options& options, std::string_view value) { options.cache_dir = std::string(value); }},
    {OptionId::default_cache,
     {"--default-cache", 'c', Value::none, {},
      "the same in $XDG_CACHE_HOME/plugin_scanner, or in\n"
      "~/.cache/plugin_scanner where that is not set"},
     [](Options& options, std::string_view) { options.default_cache = true; }},
    {OptionId::rescan_failed,
     {"--rescan-failed", 0, Value::none, {},
      "with a cache: scan again what did not end ok or\n"
      "no-audio-classes, and the descriptions that failed"},
     // The wider of the two wins, in either order.
     [](Options& options, std::string_view) { options.rescan = std::max(options.rescan, RescanMode::failed); }},
    {OptionId::rescan,
     {"--rescan", 0, Value::none, {}, "with a cache: scan everything again, refresh the cache"},
     [](Options& options, std::string_view) { options.rescan = RescanMode::all; }},
    {OptionId::format,
     {"--format", 0, Value::word, "FORMAT", "jsonl (the default) or table, for people", kFormats},
     [](Options& options, std::string_view value) {
         // The same holds here: the value is one of the words in kFormats, which leaves "jsonl"
         // when it is not "table".
         options.format = value == "table" ? OutputFormat::table : OutputFormat::json_lines;
     }},
    {OptionId::stream,
     {"--stream", 0, Value::none, {},
      "print each line as soon as its module is done, with\n"
      "its place in the list (\"index\"), not in list order"},
     [](Options& options, std::string_view) { options.stream = true; }},
    {OptionId::problems,
     {"--problems", 0, Value::none, {},
      "print only the modules that crashed, timed out or\n"
      "failed (and in the table those still running when\n"
      "the run is interrupted)"},
     [](Options& options, std::string_view) { options.problems = true; }},
    {OptionId::progress_fd,
     {"--progress-fd", 0, Value::number, "N", "write progress events (JSON lines) to descriptor N"},
     apply_progress_fd},
    {OptionId::list_cached,
     {"--list-cached", 0, Value::none, {},
      "with a cache: print the lines that it holds (of the\n"
      "paths given, or all) without scanning, of the kind\n"
      "that --describe and --moduleinfo name"},
     [](Options& options, std::string_view) { options.query = CacheQuery::list; }},
    {OptionId::forget,
     {"--forget", 0, Value::none, {}, "with a cache: drop the entries of the paths given"},
     [](Options& options, std::string_view) { options.query = CacheQuery::forget; }},
    {OptionId::gone,
     {"--gone", 0, Value::none, {},
      "with a cache: print {\"path\",\"gone\"} for each module\n"
      "it holds (of the paths given, or all) that is gone"},
     [](Options& options, std::string_view) { options.query = CacheQuery::gone; }},
    {OptionId::no_sandbox,
     {"--no-sandbox", 0, Value::none, {},
      "scan outside the scan sandbox (the default is inside,\n"
      "wherever the kernel offers Landlock)"},
     [](Options& options, std::string_view) { options.sandbox = SandboxMode::off; }},
    {OptionId::require_sandbox,
     {"--require-sandbox", 0, Value::none, {}, "scan nothing where the sandbox cannot be had"},
     [](Options& options, std::string_view) { options.sandbox = SandboxMode::required; }},
    {OptionId::sandbox_read,
     {"--sandbox-read", 0, Value::file, "PATH",
      "let the scans in the sandbox read PATH as well (a file\n"
      "or a folder; repeatable; not with --no-sandbox)"},
     apply_sandbox_read, true},
    {OptionId::quiet,
     {"--quiet", 'q', Value::none, {}, "no progress line and no summary on stderr"},
     [](Options& options, std::string_view) { options.quiet = true; }},
    {OptionId::help,
     {"--help", 'h', Value::none, {}, "show this text"},
     [](Options& options, std::string_view) { options.show_help = true; }},
    {OptionId::version,
     {"--version", 0, Value::none, {}, "show the version"},
     [](Options& options, std::string_view) { options.show_version = true; }},
    {OptionId::end, {"--", 0, Value::none, {}, "the arguments that follow are paths"}, nullptr},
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
    // A question to the cache prints its lines as they are kept.
    {OptionId::list_cached, OptionId::problems},
    {OptionId::forget, OptionId::problems},
    {OptionId::gone, OptionId::problems},
    {OptionId::no_sandbox, OptionId::require_sandbox},
    // Without the sandbox everything can be read: granting a path means nothing.
    {OptionId::no_sandbox, OptionId::sandbox_read},
};

// Looks up a name with its dashes, "--jobs" or "-j", in table order. The row belongs to the
// constant table, so the pointer stays valid for the whole run; null means that there is no such
// option, and both callers turn that into a UsageError.
const OptionRow* find_option(std::string_view name) noexcept
{
    for (const OptionRow& row : kOptions) {
        if (row.form.named(name))
            return &row;
    }
    return nullptr;
}

// One option as the command line gives it.
struct Given
{
    // Points into kOptions and is not null: an unknown name has thrown before a Given is made.
    const OptionRow* row;
    std::string name;                     // as written: "--jobs", "-j"
    // A view into argv. It is unset for a flag, and set but empty for "--name=", which is how an
    // empty value reaches the checks in take().
    std::optional<std::string_view> value;
    std::string shown;                    // as written, value included: "--jobs 4", "-j4"
};

// Reads one command line, once: parse() walks the arguments, long_option and short_options split
// each option into a Given, and take() checks and applies it. Rules that need the whole command
// line wait until the walk is over. The options are moved out at the end, so a Parser must not be
// used for a second parse.
class Parser
{
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // Works in two steps: first each argument is applied as it comes, then the options are checked
    // against each other, so that their order on the command line does not matter for those rules.
    // The first breach throws a UsageError and no options are returned. --help and --version are
    // just recorded, so the rules hold with them as well.
    Options parse()
    {
        bool options_ended = false;
        // The index is a member because an option whose value is the next argument moves it on,
        // and this loop must then skip that value. It starts at 1, past the program's name.
        for (index_ = 1; index_ < argc_; ++index_) {
            const std::string_view argument = argv_[index_];
            // A lone "-" and an empty argument count as paths, and so does everything after "--",
            // even where it begins with a dash.
            if (options_ended || argument.empty() || argument[0] != '-' || argument == "-")
                options_.paths.emplace_back(argument);
            else if (argument == "--")
                options_ended = true;
            else if (argument.substr(0, 2) == "--")
                long_option(argument);
            else
                short_options(argument);
        }
        // The table is made at the end, of every line: nothing to stream.
        if (options_.stream && options_.format == OutputFormat::table)
            throw UsageError("'" + seen_[OptionId::stream] + "' and '" + seen_[OptionId::format]
                             + "' exclude each other");
        // --stream and --problems never get this far together with a query, since kExclusive
        // refuses them in take(). The table and the rescans are left to this block: `--format
        // jsonl` does go with a query, and the pairs look at which option was given, not at its
        // value.
        if (options_.query != CacheQuery::none) {
            // Refers to a string inside seen_. It stays valid while other_than_query looks things
            // up there, because a std::map does not move its elements when one is added.
            const std::string& query = query_given();
            if (!options_.cache_dir && !options_.default_cache)
                throw UsageError(query + " needs --cache DIR or -c");
            if (options_.format == OutputFormat::table || options_.rescan != RescanMode::none)
                throw UsageError(query + " asks the cache and scans nothing: no " + other_than_query());
            // For the other two queries no path means every module in the cache. Forgetting must
            // name its modules, so a bare --forget cannot empty the cache.
            if (options_.query == CacheQuery::forget && options_.paths.empty())
                throw UsageError("--forget needs the paths of the modules to forget");
        }
        // A description needs the module loaded, which prefer avoids.
        if (options_.describe && options_.moduleinfo == ModuleInfoMode::prefer)
            throw UsageError("'" + seen_[OptionId::describe] + "' and '" + seen_[OptionId::moduleinfo]
                             + "' exclude each other");
        if (options_.probe && !options_.describe)
            throw UsageError("--probe needs --describe");
        if (options_.checker && !options_.check)
            throw UsageError("--checker needs --check");
        if (options_.check) {
            // A description, a line from a moduleinfo.json, the cache and
            // the table have no place for the checks yet.
            const bool prefer = options_.moduleinfo == ModuleInfoMode::prefer;
            const bool table = options_.format == OutputFormat::table;
            for (const OptionId other : {OptionId::describe, OptionId::moduleinfo, OptionId::cache,
                                         OptionId::default_cache, OptionId::format}) {
                // These two depend on their value, which is why they are not pairs in kExclusive:
                // `--moduleinfo check` and `--format jsonl` may stand beside --check.
                if ((other == OptionId::moduleinfo && !prefer) || (other == OptionId::format && !table))
                    continue;
                if (const auto given = seen_.find(other); given != seen_.end())
                    throw UsageError("'" + seen_[OptionId::check] + "' and '" + given->second
                                     + "' exclude each other");
            }
            // seen_ is asked because the value of `timeout` cannot tell a default from a given
            // one. `--timeout 30` sets the check's limit to 30 seconds too, although 30 is the
            // scan's default; without the option, the check keeps a default of its own.
            if (seen_.count(OptionId::timeout))
                options_.check_timeout = options_.timeout;
        }
        if (options_.parameters && !options_.describe)
            throw UsageError("--parameters needs --describe");
        // A query with a rescan has been refused above, so this concerns runs that scan. When both
        // rescan options were given, the mode is `all` and the message names --rescan.
        if (options_.rescan != RescanMode::none && !options_.cache_dir && !options_.default_cache)
            throw UsageError(std::string(options_.rescan == RescanMode::all ? "--rescan" : "--rescan-failed")
                             + " needs --cache DIR or -c");
        // The move is needed: options_ is a member, and returning it plainly would copy it.
        return std::move(options_);
    }

private:
    // "--name", "--name value" or "--name=value".
    void long_option(std::string_view argument)
    {
        // The first "=" splits, so a value may hold more of them: "--cache=/a=b" gives the folder
        // "/a=b". Without one, substr up to npos takes the full argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string name(argument.substr(0, equals));
        const OptionRow* row = find_option(name);
        if (!row)
            throw UsageError("unknown option '" + std::string(argument) + "'");
        Given given{row, name, std::nullopt, std::string(argument)};
        if (equals != std::string_view::npos) {
            if (!row->form.takes_value())
                throw UsageError("option '" + name + "' takes no value");
            given.value = argument.substr(equals + 1);
        } else if (row->form.takes_value()) {
            if (index_ + 1 >= argc_)
                throw UsageError("option '" + name + "' needs a value");
            // The next argument is taken as the value whatever it looks like: in "--scanner
            // --quiet" the scanner is "--quiet". Moving the index on keeps parse() from reading it
            // again as an option.
            given.value = argv_[++index_];
            // Only this form needs it: with "=" the argument already shows the value.
            given.shown += ' ';
            given.shown += *given.value;
        }
        take(given);
    }

    // "-q", "-qc", "-j4", "-j 4", "-qj4".
    void short_options(std::string_view argument)
    {
        // Reads the letters one by one until one takes a value. In "-qj4", q is applied as a flag,
        // then j takes "4" and the loop ends.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name{'-', argument[at]};
            const OptionRow* row = find_option(name);
            if (!row)
                throw UsageError("unknown option '" + name + "'");
            // Shown with its own letter instead of the whole group, so that a message about "-qc"
            // names just the option it is about.
            Given given{row, name, std::nullopt, name};
            if (row->form.takes_value()) {
                if (at + 1 < argument.size()) {
                    // All that is left of the argument is the value, with nothing skipped: "-j4q"
                    // gives "4q" and "-j=4" gives "=4", and parse_jobs refuses both.
                    given.value = argument.substr(at + 1);
                    given.shown += *given.value;
                } else if (index_ + 1 < argc_) {
                    given.value = argv_[++index_];
                    given.shown += ' ';
                    given.shown += *given.value;
                } else {
                    throw UsageError("option '" + name + "' needs a value");
                }
                // The value used up the rest of the argument, or the argument had ended already.
                // Without this the 4 of "-j4" would be looked up as an option "-4".
                at = argument.size();
            }
            take(given);
        }
    }

    // Refuses a second value, a contrary option and a value that the
    // option's form rules out, then applies `given`.
    void take(const Given& given)
    {
        const OptionRow& row = *given.row;
        const command_line::Option& form = row.form;
        // A repeated flag passes, since giving it again says nothing new. A second value would
        // silently replace the first, so it is refused even when both are equal.
        if (form.takes_value() && !row.repeatable) {
            if (const auto first = seen_.find(row.id); first != seen_.end())
                throw UsageError("'" + first->second + "' and '" + given.shown + "': give "
                                 + std::string(form.long_name) + " once");
        }
        for (const auto& [one, other] : kExclusive) {
            if (row.id != one && row.id != other)
                continue;
            // Looks for the other side of the pair among the options taken so far. As this runs
            // for each option as it comes, the later of the two raises the error in either order,
            // and the message quotes them as they were given.
            if (const auto first = seen_.find(row.id == one ? other : one); first != seen_.end())
                throw UsageError("'" + first->second + "' and '" + given.shown + "' exclude each other");
        }
        // emplace leaves an entry that is already there alone, so for a repeated option the
        // messages quote its first use.
        seen_.emplace(row.id, given.shown);
        const std::string_view value = given.value.value_or(std::string_view());
        // Must come before `apply`: the functions of the word options compare with a single word
        // and would take a misspelt one for the other.
        if (form.value == command_line::Value::word && !form.word(value))
            throw UsageError(std::string(form.long_name) + " wants " + command_line::word_list(form) + ", not '"
                             + std::string(value) + "'");
        if ((form.value == command_line::Value::file || form.value == command_line::Value::folder) && value.empty())
            throw UsageError(std::string(form.long_name) + " wants a path, not an empty argument");
        row.apply(options_, value);
    }

    // The query option as given.
    const std::string& query_given()
    {
        // At most one of the three can be in seen_, because kExclusive pairs each of them with the
        // other two. The order of the search therefore makes no difference.
        for (const OptionId id : {OptionId::list_cached, OptionId::forget, OptionId::gone}) {
            if (seen_.count(id))
                return seen_[id];
        }
        return seen_[OptionId::list_cached];
    }

    // What a query does not go with, as given.
    std::string other_than_query()
    {
        // The caller has found the table format or a rescan, so one of these options was given.
        // With several, the table is named first, then --rescan before --rescan-failed.
        if (options_.format == OutputFormat::table)
            return seen_[OptionId::format];
        return seen_.count(OptionId::rescan) ? seen_[OptionId::rescan] : seen_[OptionId::rescan_failed];
    }

    const int argc_;
    // Not owned. The values in a Given are views into these strings, and what Options keeps as
    // paths and names is copied out of them.
    const char* const* argv_;
    // The argument being read; long_option and short_options move it on when they take the next
    // one as a value.
    int index_ = 1;
    Options options_;
    std::map<OptionId, std::string> seen_;  // the first of each option given, as written
};

}  // namespace

Options parse_options(int argc, const char* const* argv)
{
    return Parser(argc, argv).parse();
}

// Copies of the forms in the order of --help, with "--" among them. They come from the table that
// the parser reads, so a new row shows up here without further work.
std::vector<command_line::Option> option_forms()
{
    std::vector<command_line::Option> forms;
    for (const OptionRow& row : kOptions)
        forms.push_back(row.form);
    return forms;
}

std::string usage_text()
{
    // The list of options is generated from kOptions; the text around it is written by hand and
    // must be kept in step with the lines and exit statuses.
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
           + command_line::help_lines(kOptions, 23)
           + "\n"
             "Progress goes to stderr when it is a terminal, and a summary at the end.\n"
             "Exit status: 0 when every module got its line (whatever its status), 1 when\n"
             "the scanner cannot be run or the output cannot be written, 2 for a bad\n"
             "command line, 128+N when ended by signal N.\n";
}

// Gives the path of `name` in the folder of the running executable, without looking whether such a
// file exists. The result is empty when that folder cannot be told.
std::string program_next_to_this(std::string_view name)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no NUL and cuts a long target without an error. A result that fills the buffer
    // may have been cut, so it counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // Keeps the slash, so the name can follow directly: "/opt/bin/plugin_scan_all" is cut to
    // "/opt/bin/" and becomes "/opt/bin/plugin_probe" for that name.
    path.resize(slash + 1);
    return path.append(name);
}

std::string internal_program(std::string_view name)
{
    const std::string beside = program_next_to_this(name);
    // A program beside this one wins over the installed place. An empty path is handed on to the
    // caller as it is. F_OK asks only whether the file exists, not whether it can be run.
    if (beside.empty() || ::access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::filesystem::path folder = std::filesystem::path(beside).parent_path();
    // With the default setting, "/usr/bin" leads to "/usr/libexec/plugin_scanner/" and the name.
    // lexically_normal removes the ".." by text alone, without touching the file system, so the
    // path is returned whether or not a program is there.
    return (folder / PLUGIN_SCAN_ALL_LIBEXEC_FROM_BIN / name).lexically_normal().string();
}

}  // namespace scan_all
