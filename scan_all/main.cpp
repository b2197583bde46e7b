// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_scan_all: scans every installed VST 3 module (or the bundles named on
// the command line), each in a plugin_scan_module child of its own, and prints
// one JSON line per module in list order.
#include "scan_all/run/descriptor_budget.h"
#include "scan_all/cache/cache_answers.h"
#include "scan_all/cache/cache_policy.h"
#include "scan_all/cache/cached_run.h"
#include "scan_all/error.h"
#include "scan_all/options.h"
#include "scan_all/paths/cache_folder.h"
#include "scan_all/paths/module_paths.h"
#include "scan_all/output/duplicate_uids.h"
#include "scan_all/output/ordered_output.h"
#include "scan_all/output/progress.h"
#include "scan_all/run/scan_run.h"
#include "scan_all/process/containment.h"
#include "scan_all/process/verdict_protocol.h"
#include "scan_all/process/signals.h"
#include "exit_status/exit_status.h"
#include "io/standard_descriptors.h"
#include "io/write_all.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#ifndef PLUGIN_SCAN_ALL_VERSION
#define PLUGIN_SCAN_ALL_VERSION "unknown"
#endif

namespace scan_all {
namespace {

void print_error(const std::string& message) noexcept
{
    io::write_all(STDERR_FILENO, "plugin_scan_all: " + message + "\n");
}

// The warnings of the cache, which clear the progress line first while a
// run shows one; there is none before the run.
class Warnings
{
public:
    void operator()(const std::string& message) const noexcept
    {
        if (shown_)
            shown_->clear();
        print_error(message);
    }

    // The run's progress line, for the warnings to clear while it lives;
    // cleared itself when the run ends, returned or thrown, so that nothing
    // written after it lands on the line.
    class Shown
    {
    public:
        Shown(Warnings& warnings, Progress& progress) noexcept : warnings_(warnings)
        {
            warnings_.shown_ = &progress;
        }
        ~Shown()
        {
            warnings_.shown_->clear();
            warnings_.shown_ = nullptr;
        }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;

    private:
        Warnings& warnings_;
    };

private:
    Progress* shown_ = nullptr;
};

// Throws Error unless stdout can be written at all (not read-only, as a
// closed one is filled); checked before any module is scanned for nothing.
void check_stdout()
{
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    const int error = flags < 0 ? errno : (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
    if (error)
        throw Error(std::string("stdout: ") + std::strerror(error));
}

void print_text(std::string_view text)
{
    if (const int error = io::write_all(STDOUT_FILENO, text))
        throw Error(std::string("stdout: ") + std::strerror(error));
}

// The width of the terminal that stdout is, for the table; 0 when it is none.
std::size_t terminal_columns() noexcept
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

// Colour for a terminal, unless NO_COLOR says otherwise (set and not empty).
bool wants_colour() noexcept
{
    const char* no_colour = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) == 1 && (!no_colour || no_colour[0] == '\0');
}

// Answers a question to the cache, without a scan: its lines, the modules
// gone, or the entries forgotten (how many, unless quiet).
int answer_query(ScanCache& cache, const Options& options, const ScanCache::Warn& warn)
{
    const std::vector<std::string> paths = modules_of(options.paths);
    if (options.query == CacheQuery::forget) {
        const std::size_t forgotten = cache.forget(paths);
        if (!options.quiet)
            print_error("forgot " + std::to_string(forgotten) + " of " + std::to_string(paths.size())
                        + (paths.size() == 1 ? " module" : " modules"));
        return kExitDone;
    }
    // The lines of the kind that a run of these options prints; a module
    // gone is gone whatever kind of line it was kept with.
    if (options.query == CacheQuery::list)
        print_text(
            cached_lines(cache.entries(line_kind(options.describe, options.moduleinfo, options.parameters)), paths, warn));
    else
        print_text(gone_lines(cache.entries(), paths));
    return kExitDone;
}

// Whether descriptors `a` and `b` are open on the same file (terminal, pipe
// or file).
bool same_file(int a, int b) noexcept
{
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

// Ends the progress events and writes what is left of them, waiting a few
// seconds at most for the reader; a failure is told and makes the status 1.
int end_events(ProgressEvents& events, bool finished, int fd, int status)
{
    constexpr std::chrono::seconds kBound{5};
    events.end(finished);
    try {
        events.flush(std::chrono::steady_clock::now() + kBound);
    } catch (const Error& error) {
        print_error("progress events to descriptor " + std::to_string(fd) + ": " + error.what());
        return status == kExitDone ? kExitFailure : status;
    }
    return status;
}

// The folder that the options name for the cache. Throws Error when there
// is none or it is no place for a cache.
std::string cache_folder(const Options& options)
{
    const std::string dir = options.cache_dir ? *options.cache_dir : default_cache_folder();
    check_cache_folder(dir);
    return dir;
}

// Lowers `*jobs` to the `fit` scans that the descriptor limit allows, and
// says so where that runs fewer than the modules would have had.
void fit_jobs(int* jobs, int fit, std::size_t modules, long limit)
{
    const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(*jobs), modules));
    if (wanted > fit)
        print_error("running " + std::to_string(fit) + (fit == 1 ? " scan" : " scans") + " at a time instead of "
                    + std::to_string(wanted) + ": the limit of open files (ulimit -n) is " + std::to_string(limit));
    *jobs = std::min(*jobs, fit);
}

// The scans that fit beside the cache's open database (its -wal and -shm
// files too): with no room for one, the cache has answered what it can and
// keeps nothing more, so that the run still scans the others.
int fit_beside(ScanCache& cache, int fit, long limit)
{
    const int beside = scans_within(limit, open_descriptor_count());
    if (beside >= 1)
        return beside;
    cache.stop_keeping("too few descriptors to keep it open beside a scan: the limit of open files (ulimit -n) is "
                       + std::to_string(limit));
    return fit;
}

int report_end(const RunEnd& end, const std::string& scanner, bool quiet, Progress& progress)
{
    // Without a summary, what ended the run is still said.
    const auto summarize = [&](std::string_view reason) {
        if (!quiet)
            progress.summarize(reason, end.kind == RunEnd::Kind::interrupted);
        else if (!reason.empty())
            print_error(std::string(reason.substr(0, reason.size() - 2)));
    };
    if (end.unfinished_line)
        print_error("stdout: the last line written is incomplete (" + *end.unfinished_line + ")");
    switch (end.kind) {
    case RunEnd::Kind::finished:
        summarize({});
        return kExitDone;
    case RunEnd::Kind::interrupted:
        summarize("interrupted by " + signal_name(end.signal) + ": ");
        return kExitBySignal + end.signal;
    case RunEnd::Kind::output_failed:
        summarize("stopped, stdout: " + end.error + ": ");
        return kExitFailure;
    case RunEnd::Kind::spawn_failed:
        print_error("cannot run the scanner '" + scanner + "' for '" + end.module + "': " + end.error);
        summarize("stopped: ");
        return kExitFailure;
    case RunEnd::Kind::poll_failed:
        print_error("poll: " + end.error);
        summarize("stopped: ");
        return kExitFailure;
    }
    return kExitFailure;
}

// Throws Error unless `program` (the `role`) can be run.
void check_runnable(const std::string& program, std::string_view role)
{
    if (::access(program.c_str(), X_OK) != 0)
        throw Error("cannot run the " + std::string(role) + " '" + program + "': " + std::strerror(errno));
}

// The program that `given` names, or else `fallback` (`role` in the
// message). Throws Error when it cannot be run (`not_found` where this
// program's own place is not known).
std::string program_to_run(const std::optional<std::string>& given, const std::string& fallback, std::string_view role,
                           std::string_view not_found)
{
    std::string program = given.value_or(fallback);
    if (program.empty())
        throw Error(std::string(not_found));
    check_runnable(program, role);
    return program;
}

// What the options ask of the run. Throws Error when the scanner (or with
// --describe the probe) cannot be run.
RunSettings settings_of(const Options& options)
{
    RunSettings settings;
    settings.scanner = program_to_run(options.scanner, internal_program("plugin_scan_module"), "scanner",
                                      "cannot find the plugin_scan_module next to this program; name a scanner with "
                                      "--scanner");
    settings.scanner_named = options.scanner || options.probe || options.checker;
    settings.jobs = options.jobs.value_or(static_cast<int>(std::min<std::size_t>(processor_count(), kMaxJobs)));
    settings.timeout = options.timeout;
    settings.moduleinfo = options.moduleinfo;
    if (options.describe) {
        settings.probe = program_to_run(options.probe, program_next_to_this("plugin_probe"), "probe",
                                        "cannot find the plugin_probe next to this program; name it with --probe");
        // The probe takes --verdict-fd, as every plugin_probe that --probe can name.
        settings.probe_verdicts = true;
        settings.probe_parameters = options.parameters;
    }
    if (options.check) {
        settings.checker = program_to_run(options.checker, program_next_to_this("plugin_check"), "checker",
                                          "cannot find the plugin_check next to this program; name it with --checker");
        settings.check_timeout = options.check_timeout;
    }
    return settings;
}

// Whether the scanner tells its verdicts on a channel: plugin_scan_module
// does; a scanner named with --scanner is asked, once, before any scan,
// and one that does not (plugin_scanner, a host's own) is judged from its
// output, as a warning says. One that cannot be started is told by its
// first scan.
bool scanner_verdicts(const Options& options, const std::string& scanner)
{
    if (!options.scanner)
        return true;
    const ProtocolAnswer answer = ask_verdict_protocol(scanner, kScannerProtocolAnswer);
    if (answer != ProtocolAnswer::silent)
        return answer == ProtocolAnswer::speaks;
    print_error("the scanner '" + scanner + "' tells no verdict (it does not answer --verdict-protocol): its "
                "modules are judged from its report and standard error, which module code can write as well");
    return false;
}

// The cache that the options name; null when they name none. Throws Error
// when it cannot be used.
std::unique_ptr<ScanCache> open_cache(const Options& options, const ScanCache::Warn& warn)
{
    if (!options.cache_dir && !options.default_cache)
        return nullptr;
    return ScanCache::open(cache_folder(options), warn);
}

// The scans that fit the limit of open files. Throws Error when not one does.
int scans_that_fit(long* limit)
{
    *limit = open_file_limit();
    const long open = open_descriptor_count();
    const int fit = scans_within(*limit, open);
    if (fit < 1)
        throw Error("too few descriptors for one scan: the limit of open files (ulimit -n) is " + std::to_string(*limit)
                    + " and " + std::to_string(open) + " are open");
    return fit;
}

// Throws Error unless the descriptor that --progress-fd names takes the events.
void check_progress_fd(const Options& options)
{
    if (!options.progress_fd)
        return;
    const int fd = *options.progress_fd;
    const auto refused = [fd](const std::string& why) {
        return Error("cannot write progress events to descriptor " + std::to_string(fd) + ": " + why);
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        throw refused(std::strerror(errno));
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw refused(std::strerror(EBADF));
    if (same_file(fd, STDOUT_FILENO))
        throw refused("it is standard output, which has the results");
}

// Throws Error unless the scans can be contained as the options ask.
void check_containment(const Options& options, Containment& containment)
{
    if (options.sandbox != SandboxMode::required)
        return;
    if (const std::optional<std::string> refusal = containment.sandbox_refusal())
        throw Error("the scans cannot be sandboxed (" + *refusal + ") and --require-sandbox was given");
}

// The scans themselves, their lines, the table and the summary; the run's status.
int scan_modules(const Options& options, RunSettings& settings, ScanCache* cache, const ScanCache::Warn& warn,
                 Warnings& warnings, int fit, long limit)
{
    const OutputFormat format = options.stream ? OutputFormat::json_lines_streamed : options.format;
    CachedRun run(settings, modules_of(options.paths), cache, options.rescan, format, warn, options.problems);
    DuplicateUids duplicates(run.modules());
    fit_jobs(&settings.jobs, cache ? fit_beside(*cache, fit, limit) : fit, run.modules().size(), limit);
    OrderedOutput output(STDOUT_FILENO, run.modules().size(),
                         options.stream ? OrderedOutput::Order::arrival : OrderedOutput::Order::list);
    const bool live = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    Progress progress(STDERR_FILENO, run.modules().size(), live);
    progress.name_problems_of(&run.modules());
    const Warnings::Shown shown(warnings, progress);
    progress.count_uids_in(&duplicates);
    if (live && ::isatty(STDOUT_FILENO) == 1 && same_file(STDOUT_FILENO, STDERR_FILENO))
        progress.share_terminal_with_output();
    std::optional<ProgressEvents> events;
    if (options.progress_fd) {
        events.emplace(*options.progress_fd, run.modules());
        progress.send_events(&*events);
        events->listed();
    }
    RunEnd end = run.run(output, progress);
    // Interrupted, the table still shows the modules that are done, and
    // those that were still running (a module that hangs among them).
    if (format == OutputFormat::table && (end.kind == RunEnd::Kind::finished || end.kind == RunEnd::Kind::interrupted)) {
        progress.make_room_for_output();
        const std::vector<RunningModule> interrupted =
            end.kind == RunEnd::Kind::interrupted ? progress.running() : std::vector<RunningModule>();
        const int error =
            io::write_all(STDOUT_FILENO, run.table(wants_colour(), terminal_columns(), duplicates, interrupted));
        if (error && end.kind == RunEnd::Kind::finished)
            end = RunEnd{RunEnd::Kind::output_failed, 0, std::strerror(error), {}, {}};
    }
    // At the end, each duplicated uid with every module that offers it.
    for (const std::string& warning : duplicates.warnings(::isatty(STDERR_FILENO) == 1))
        warnings(warning);
    if (end.kind == RunEnd::Kind::finished && cache && options.paths.empty())
        run.drop_gone();
    const int status = report_end(end, settings.scanner, options.quiet, progress);
    return events ? end_events(*events, end.kind == RunEnd::Kind::finished, *options.progress_fd, status) : status;
}

int run_program(int argc, const char* const* argv)
{
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const UsageError& error) {
        print_error(error.what());
        return kExitUsage;
    }
    check_stdout();
    if (options.show_help) {
        print_text(usage_text());
        return kExitDone;
    }
    if (options.show_version) {
        print_text("plugin_scan_all " PLUGIN_SCAN_ALL_VERSION "\n");
        return kExitDone;
    }

    RunSettings settings = settings_of(options);
    // Installed beside us as the scanner is.
    const std::string sandbox = program_next_to_this("plugin_sandbox");
    check_runnable(sandbox, "plugin_sandbox");
    Containment containment(sandbox, options.sandbox, options.sandbox_reads, print_error);
    settings.containment = &containment;
    check_containment(options, containment);
    // Fewer scans at a time rather than a run that fails halfway for want of
    // descriptors.
    long limit = 0;
    const int fit = scans_that_fit(&limit);
    check_progress_fd(options);

    Warnings warnings;
    const ScanCache::Warn warn = [&warnings](const std::string& message) { warnings(message); };
    const std::unique_ptr<ScanCache> cache = open_cache(options, warn);
    if (options.query != CacheQuery::none)
        return answer_query(*cache, options, warn);
    settings.scanner_verdicts = scanner_verdicts(options, settings.scanner);
    return scan_modules(options, settings, cache.get(), warn, warnings, fit, limit);
}

}  // namespace
}  // namespace scan_all

int main(int argc, char** argv)
{
    // A closed stderr takes the messages and the summary without an error:
    // nothing else could be told of it.
    io::fill_closed_standard_descriptors(io::ClosedStderr::discards);
    // A reader that goes away must give EPIPE, not death; and an inherited
    // ignored SIGCHLD would make the children reap themselves unseen.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGCHLD, SIG_DFL);
    // Caught here so that the stack unwinds: the children die with it. What
    // ends the run before it starts is said here too.
    try {
        return scan_all::run_program(argc, argv);
    } catch (const std::exception& error) {
        scan_all::print_error(error.what());
    } catch (...) {
        scan_all::print_error("unexpected failure");
    }
    return scan_all::kExitFailure;
}
