// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/process.h"

#include "tests/support/recorded_output.h"

#include "io/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts child processes for tests and collects what they print and how they end. run_process
// prepares arguments, environment, pipes and target files, forks, then reads both output streams
// together until they close or the deadline passes, reaps the child and hands the result to
// record_run. run_scanner is a shortcut to it for the scanner program, with HOME replaced if
// asked. spawn_process only starts a child and leaves the waiting to its caller.
extern char** environ;

namespace test_support {
namespace {

using Fd = io::UniqueFd;

struct Pipe
{
    Fd read_end, write_end;
    Pipe()
    {
        int fds[2];
        // O_CLOEXEC keeps both ends out of the executed program; the copies the child makes with
        // dup2 lack the flag and survive.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

Fd open_file(const std::string& path)
{
    // There is no O_CREAT, so the file must already exist, and nothing is truncated.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw std::runtime_error("cannot open " + path);
    return fd;
}

std::vector<std::string> environment_of(const ProcessOptions& options)
{
    std::vector<std::string> result;
    // A given map replaces the whole environment, so an empty map means an empty environment.
    if (options.env) {
        for (const auto& [key, value] : *options.env)
            result.push_back(key + "=" + value);
    } else {
        for (char** entry = environ; *entry; ++entry)
            result.emplace_back(*entry);
    }
    return result;
}

// The pointers lead into the strings and end with the null that execve needs, so the strings must
// not be changed or destroyed while they are in use.
std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult run_process(const ProcessOptions& options)
{
    std::vector<std::string> argv_strings = options.argv;
    std::vector<std::string> env_strings = environment_of(options);
    auto argv = pointers_to(argv_strings);
    auto envp = pointers_to(env_strings);
    std::string program = options.program.empty() ? options.argv.at(0) : options.program;

    Pipe out_pipe, err_pipe;
    Fd out_target = options.stdout_file.empty() ? Fd() : open_file(options.stdout_file);
    Fd err_target = options.stderr_file.empty() ? Fd() : open_file(options.stderr_file);
    int child_out = out_target.get() >= 0 ? out_target.get() : out_pipe.write_end.get();
    int child_err = err_target.get() >= 0 ? err_target.get() : err_pipe.write_end.get();
    // Closing the read end before the fork leaves the pipe without a reader, so a write by the
    // child raises SIGPIPE or fails, and the stream is not polled below.
    if (options.close_stdout_read_end)
        out_pipe.read_end.reset();
    if (options.close_stderr_read_end)
        err_pipe.read_end.reset();

    // The strings and pointer arrays are built before the fork, so that the child need not
    // allocate memory for them between fork and execve.
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (options.own_process_group)
            ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(child_out, 1);
        ::dup2(child_err, 2);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.nonblocking_stdout)
            ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
        for (const int fd : options.closed_descriptors)
            ::close(fd);
        if (options.only_standard_descriptors)
            ::close_range(3, ~0U, 0);
        // Exit status 126 stands for a failed chdir and 127 for a failed execve. _exit skips the
        // exit handlers and stdio buffers copied from the test process.
        if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (options.own_process_group)
        ::setpgid(pid, pid);  // also here, so that it holds before either side goes on
    // The parent must drop its write ends, or read would never see the end of the stream and the
    // run would last until the deadline.
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();
    out_target.reset();
    err_target.reset();

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    std::vector<pollfd> fds;
    std::vector<std::string*> sinks;
    if (out_pipe.read_end.get() >= 0) {
        fds.push_back({out_pipe.read_end.get(), POLLIN, 0});
        sinks.push_back(&result.out);
    }
    if (err_pipe.read_end.get() >= 0) {
        fds.push_back({err_pipe.read_end.get(), POLLIN, 0});
        sinks.push_back(&result.err);
    }
    size_t open_count = fds.size();
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips entries with a negative fd, so a finished stream stays in place and
                // sinks keeps matching fds by index.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        // The deadline also holds here, for a child that closed its output but keeps running, or
        // one with no stream to poll. After the kill, waitpid blocks until the child is reaped.
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
        } else if (done == 0) {
            ::usleep(1000);
        }
    }
    if (options.own_process_group)
        ::kill(-pid, SIGKILL);  // whatever the child left running in its group
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    record_run(options.argv, result);
    return result;
}

pid_t spawn_process(const std::vector<std::string>& argv, const SpawnActions& actions, int* error)
{
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    *error = posix_spawn(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ);
    // posix_spawn returns the error number itself. On 0 the caller owns the child and has to wait
    // for it.
    return *error == 0 ? pid : -1;
}

ProcessResult run_scanner(const std::vector<std::string>& args, const std::string& home)
{
    ProcessOptions options;
    options.argv.push_back(PLUGIN_SCANNER_PATH);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    if (!home.empty()) {
        options.env = current_environment();
        (*options.env)["HOME"] = home;
    }
    return run_process(options);
}

std::map<std::string, std::string> current_environment()
{
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string pair(*entry);
        // Splits at the first equals sign, so A=b=c gives the key A with the value b=c.
        const auto eq = pair.find('=');
        if (eq != std::string::npos)
            env[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return env;
}

}  // namespace test_support
