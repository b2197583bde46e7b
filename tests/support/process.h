// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program to completion with chosen standard streams and environment,
// and gives back what it wrote and how it ended.
#pragma once

#include <map>
#include <spawn.h>
#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult
{
    std::string out;       // everything written to standard output (empty when redirected)
    std::string err;       // everything written to standard error (empty when redirected)
    int exit_status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;        // terminating signal, or 0
};

struct ProcessOptions
{
    std::vector<std::string> argv;                   // argv[0] included; argv[0] is also the program run
    std::string program;                             // the file to execute; empty: argv[0]
    std::optional<std::map<std::string, std::string>> env;  // replaces the environment when set
    std::string working_directory;                   // empty: the current one
    std::string stdout_file;                         // non-empty: standard output opened on this file
    std::string stderr_file;                         // non-empty: standard error opened on this file
    bool close_stdout_read_end = false;              // stdout is a pipe whose reader is gone
    bool close_stderr_read_end = false;              // stderr is a pipe whose reader is gone
    bool nonblocking_stdout = false;                 // stdout opened with O_NONBLOCK
    std::vector<int> closed_descriptors;             // closed in the child before it runs the program
    bool only_standard_descriptors = false;          // every descriptor above 2 closed there too, whatever
                                                     // this process inherited
    bool own_process_group = false;                  // the child leads a process group, killed when it ends
    int timeout_seconds = 60;                        // killed with SIGKILL after this long
};

ProcessResult run_process(const ProcessOptions& options);

// Changes to the descriptors that a spawned child inherits, made in the order
// they are added.
class SpawnActions
{
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    void open(int target, const std::string& path, int flags)
    {
        posix_spawn_file_actions_addopen(&actions_, target, path.c_str(), flags, 0600);
    }
    void close(int fd) { posix_spawn_file_actions_addclose(&actions_, fd); }
    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Starts argv[0] with `argv`, this process's environment and `actions`, and
// does not wait for it: the caller reaps it. Its id, or -1 with the errno
// value in `*error` (0 on success).
pid_t spawn_process(const std::vector<std::string>& argv, const SpawnActions& actions, int* error);

// This process's environment as a map, for a child's environment to start from.
std::map<std::string, std::string> current_environment();

// The scanner under test with these arguments (argv[0] is its path); HOME is
// set to `home` when not empty, and the environment is otherwise kept.
ProcessResult run_scanner(const std::vector<std::string>& args, const std::string& home = {});

}  // namespace test_support
