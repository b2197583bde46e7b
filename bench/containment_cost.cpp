// SPDX-License-Identifier: GPL-3.0-or-later
// containment_cost: runs a few commands round by round, interleaved, and prints
// for each the median and 90th percentile of its wall time and of the CPU
// time that it and the children it reaped took (user + system, from wait4),
// which a loaded machine inflates far less than the wall time.
//
//   containment_cost ROUNDS WARMUP < commands.tsv
//
// Each input line is one command: LABEL <tab> PROGRAM <tab> ARG... Every
// round runs every command once with its standard streams on /dev/null, down
// the list in even rounds and up it in odd ones. The first WARMUP rounds are
// not recorded. Output, one line a command:
// LABEL <tab> WALL_MEDIAN_US <tab> WALL_P90_US <tab> CPU_MEDIAN_US <tab> CPU_P90_US <tab> FAILURES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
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
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> wall_us, cpu_us;
    int failures = 0;
};

double microseconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

double now_us()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Runs the command once; false when it could not be started.
bool run_once(Command& command, bool record)
{
    std::vector<char*> argv;
    for (std::string& argument : command.argv)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const double start = now_us();
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = now_us() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++command.failures;
    if (record) {
        command.wall_us.push_back(wall);
        command.cpu_us.push_back(microseconds(usage.ru_utime) + microseconds(usage.ru_stime));
    }
    return true;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: containment_cost ROUNDS WARMUP < commands.tsv\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]), warmup = std::atoi(argv[2]);
    std::vector<Command> commands;
    for (std::string line; std::getline(std::cin, line);) {
        Command command;
        std::size_t start = 0;
        for (bool first = true;; first = false) {
            const std::size_t tab = line.find('\t', start);
            const std::string field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            (first ? command.label : command.argv.emplace_back()) = field;
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (!command.argv.empty())
            commands.push_back(std::move(command));
    }
    for (int round = 0; round < warmup + rounds; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Command& command = commands[round % 2 == 0 ? i : commands.size() - 1 - i];
            if (!run_once(command, round >= warmup)) {
                std::fprintf(stderr, "containment_cost: cannot run %s\n", command.argv[0].c_str());
                return 1;
            }
        }
    }
    for (const Command& command : commands)
        std::printf("%s\t%.0f\t%.0f\t%.0f\t%.0f\t%d\n", command.label.c_str(), quantile(command.wall_us, 0.5),
                    quantile(command.wall_us, 0.9), quantile(command.cpu_us, 0.5), quantile(command.cpu_us, 0.9),
                    command.failures);
    return 0;
}
