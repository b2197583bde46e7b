// Runs a program to completion with chosen standard streams and environment,
// and gives back what it wrote and how it ended.
#pragma once

#include <map>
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
    bool own_process_group = false;                  // the child leads a process group, killed when it ends
    int timeout_seconds = 60;                        // killed with SIGKILL after this long
};

ProcessResult run_process(const ProcessOptions& options);

// The scanner under test with these arguments (argv[0] is its path); HOME is
// set to `home` when not empty, and the environment is otherwise kept.
ProcessResult run_scanner(const std::vector<std::string>& args, const std::string& home = {});

}  // namespace test_support
