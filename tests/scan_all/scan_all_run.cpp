// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/scan_all/scan_all_run.h"

#include "tests/support/recorded_output.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace scan_all_test {

namespace fs = std::filesystem;

// Every line that a run of these tests prints in the JSON Lines format, with
// the scanner under test, is checked against the schema; and every report
// of that scanner.
const bool kLinesRecorded =
    test_support::record_lines_of(PLUGIN_SCAN_ALL_PATH, "scan_all_line",
                                  [](const std::vector<std::string>& args, const test_support::ProcessResult&) {
                                      // One match anywhere drops the whole run from the record.
                                      // The prefix test on --scanner catches both the separate and
                                      // the = form, and "table" covers the value of --format given
                                      // as its own argument.
                                      for (const std::string& arg : args) {
                                          if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "table"
                                              || arg == "--format=table" || arg.rfind("--scanner", 0) == 0
                                              || arg == "--gone")
                                              return false;
                                      }
                                      return true;
                                  })
    && test_support::record_scanner_reports();

std::string without_named_problems(const std::string& err)
{
    std::string kept;
    for (std::size_t start = 0; start < err.size();) {
        const std::size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
        const std::string line = err.substr(start, end - start);
        start = end;
        const bool more = line.rfind("plugin_scan_all: ", 0) == 0 && line.find(" more problem") != std::string::npos;
        if (line.rfind("plugin_scan_all: problem: ", 0) != 0 && !more)
            kept += line;
    }
    return kept;
}

std::string fixture(const std::string& name)
{
    return std::string(FIXTURE_MODULES_DIR) + "/" + name + ".vst3";
}

std::string scan_all_fixture(const std::string& name)
{
    return std::string(SCAN_ALL_FIXTURES_DIR) + "/" + name + ".vst3";
}

std::string attempt_bundle(const fs::path& folder, const std::string& attempt)
{
    fs::create_directories(folder);
    // Every folder above it stays passable for a scan without capabilities.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
    const fs::path bundle = folder / "sandbox_attempt.vst3";
    fs::copy(std::string(SANDBOX_FIXTURES_DIR) + "/sandbox_attempt.vst3", bundle, fs::copy_options::recursive);
    fs::create_directories(bundle / "Contents" / "Resources");
    std::ofstream(bundle / "Contents" / "Resources" / "attempt") << attempt << '\n';
    return bundle.string();
}

std::vector<std::string> real_modules()
{
    std::vector<std::string> modules;
    std::error_code error;
    // A missing directory sets the error and the loop is not entered, so the list is simply empty.
    for (auto it = fs::directory_iterator("/usr/lib/vst3", error); !error && it != fs::directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".vst3" && name.rfind("Za", 0) == 0)
            modules.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting gives runs the same order of paths.
    std::sort(modules.begin(), modules.end());
    return modules;
}

void let_segfaults_kill()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string value = options ? options : "";
    // Keeps repeated calls from appending the option again.
    if (value.find("handle_segv=0") != std::string::npos)
        return;
    // Options are separated by colons, so "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0"
    // and the caller's own settings survive.
    value += (value.empty() ? "" : ":") + std::string("handle_segv=0");
    ::setenv("ASAN_OPTIONS", value.c_str(), 1);
}

test_support::ProcessResult run_scan_all(const std::vector<std::string>& args, int timeout_seconds)
{
    let_segfaults_kill();
    test_support::ProcessOptions options;
    options.argv.push_back(PLUGIN_SCAN_ALL_PATH);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout_seconds = timeout_seconds;
    return test_support::run_process(options);
}

test_support::ProcessResult run_with_fd3(const std::string& redirect, const std::vector<std::string>& args)
{
    test_support::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "exec \"$@\" " + redirect, "sh", PLUGIN_SCAN_ALL_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return test_support::run_process(options);
}

std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // "a\n\nb" gives "a", "" and "<no newline>": the marker takes the place of the unfinished
        // text b.
        if (end == std::string::npos) {
            lines.push_back("<no newline>");
            break;
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string scanner_report(const std::string& path)
{
    std::string out = test_support::run_scanner({path}).out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string read_file(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    // Reads in chunks to end of file or error, since files in /proc report no usable size; what
    // was read before an error is kept.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

void adopt_orphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

namespace {

struct Membership
{
    // The zeros matter when nothing could be read: parent 0 does not match our own pid, so
    // children_of_self skips the entry, and a group or session of 0 fails the id > 1 test before
    // kill.
    pid_t parent = 0, group = 0, session = 0;
};

// From /proc/<pid>/stat, "pid (comm) state ppid pgrp session ...": comm may
// hold anything, so it is read after its last ')'.
Membership membership_of(const std::string& pid)
{
    Membership found;
    const std::string text = read_file("/proc/" + pid + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return found;
    // For "42 (a) b) S 7 42 42" the rest is " S 7 42 42", which gives parent 7, group 42 and
    // session 42.
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    rest >> state >> found.parent >> found.group >> found.session;
    return found;
}

std::vector<std::pair<pid_t, Membership>> children_of_self()
{
    std::vector<std::pair<pid_t, Membership>> children;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries such as self or meminfo turn into 0 and are skipped; process directories have
        // numeric names.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const Membership of = membership_of(entry->d_name);
        if (of.parent == self)
            children.emplace_back(pid, of);
    }
    ::closedir(proc);
    return children;
}

}  // namespace

std::vector<pid_t> collect_leftover_children()
{
    std::vector<pid_t> left;
    const pid_t own_group = ::getpgrp(), own_session = ::getsid(0);
    // Bounds the rounds, so a child that cannot be reaped does not hang the tests.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A leftover that forks and exits is stopped through its group and
    // session; what its killed parents leave comes to us, hence the rounds.
    for (bool first = true; std::chrono::steady_clock::now() < give_up; first = false) {
        const auto children = children_of_self();
        if (children.empty())
            break;
        for (const auto& [pid, of] : children) {
            // Later rounds find what the killed children handed down, so the answer lists the
            // first round's pids alone.
            if (first)
                left.push_back(pid);
            ::kill(pid, SIGKILL);
            for (const pid_t id : {of.group, of.session}) {
                // A negative pid addresses a process group. Without these tests, 0 would mean our
                // own group, -1 every process we may signal, and our own group or session would
                // kill the test itself.
                if (id > 1 && id != own_group && id != own_session)
                    ::kill(-id, SIGKILL);
            }
        }
        // None is waited for alone: the first process of a PID namespace
        // ends only once the namespace's other processes are reaped, and a
        // killed sandbox hands us some of those.
        bool reaped = false;
        // waitpid stands left of the || so that it runs for every child; the other way round, the
        // first success would skip the rest of the round.
        for (const auto& [pid, of] : children)
            reaped = ::waitpid(pid, nullptr, WNOHANG) == pid || reaped;
        // Pauses when a round reaped nothing, as a killed process may need a moment to become a
        // zombie.
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return left;
}

}  // namespace scan_all_test
