// SPDX-License-Identifier: GPL-3.0-or-later
// measure: runs a set of commands round by round and records, for every run,
// its wall time and its peak resident memory.
//
//   measure ROUNDS WARMUP < jobs.tsv > runs.tsv
//
// Each input line is one command: GROUP <tab> LABEL <tab> PROGRAM <tab> ARG...
// Every round runs every command once, one process at a time, with standard
// input, output and error on /dev/null. The commands of a group run one right
// after the other, down their list in even rounds and up it in odd ones, so
// each goes first as often as the others; the groups run in an order shuffled
// anew each round (repeatably: the generator starts the same way every run),
// so no group always follows the same one (a heavy run can slow the next).
// The first WARMUP rounds are run and not recorded. Output, one line a run:
// GROUP <tab> LABEL <tab> ROUND <tab> WALL_NS <tab> MAXRSS_KIB <tab> STATUS
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Command
{
    std::string group;
    std::string label;
    std::vector<std::string> argv;
};

struct Run
{
    long long wall_ns = 0;
    long maxrss_kib = 0;
    int status = -1;  // exit status, or 128 + signal number
};

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

long long now_ns()
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// Closes the file descriptor it owns.
class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Owns a posix_spawn_file_actions_t.
class SpawnActions
{
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

Run run_once(const Command& command, int null_fd)
{
    std::vector<char*> argv;
    for (const std::string& arg : command.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::posix_spawn_file_actions_adddup2(actions.get(), null_fd, target);

    Run run;
    const long long start = now_ns();
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "measure: cannot start %s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    int wait_status = 0;
    rusage usage{};
    while (::wait4(pid, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("measure: wait4");
            std::exit(1);
        }
    }
    run.wall_ns = now_ns() - start;
    run.maxrss_kib = usage.ru_maxrss;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: measure ROUNDS WARMUP < jobs.tsv\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);

    std::vector<std::vector<Command>> groups;  // in the order of their first line
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty())
            continue;
        std::vector<std::string> fields = split_tabs(line);
        if (fields.size() < 3) {
            std::fprintf(stderr, "measure: a job needs a group, a label and a program: %s\n", line.c_str());
            return 2;
        }
        Command command{fields[0], fields[1], {fields.begin() + 2, fields.end()}};
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const std::vector<Command>& g) { return g.front().group == command.group; });
        if (group == groups.end())
            groups.push_back({std::move(command)});
        else
            group->push_back(std::move(command));
    }

    const Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) {
        std::perror("measure: /dev/null");
        return 1;
    }
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 shuffle_source(20261218);
    for (int round = 0; round < warmup + rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle_source);
        for (const size_t group_index : order) {
            const std::vector<Command>& group = groups[group_index];
            for (size_t step = 0; step < group.size(); ++step) {
                const Command& command = group[round % 2 == 0 ? step : group.size() - 1 - step];
                const Run run = run_once(command, null_fd.get());
                if (round < warmup)
                    continue;
                std::printf("%s\t%s\t%d\t%lld\t%ld\t%d\n", command.group.c_str(), command.label.c_str(),
                            round - warmup, run.wall_ns, run.maxrss_kib, run.status);
            }
        }
    }
    return 0;
}
