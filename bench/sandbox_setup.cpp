// SPDX-License-Identifier: GPL-3.0-or-later
// sandbox_setup: the cost of setting up the scan sandbox's policy, in forked
// children as the sandbox's program does it.
//
//   sandbox_setup ROUNDS BUNDLE PROGRAM
//
// Each round forks four children, in an order that turns every round: one
// that only ends; one that applies the whole policy (apply_policy) and ends;
// one that first makes a mount namespace of its own, as the sandbox's
// program does, and then applies it (own_mount_namespace); and one that
// applies it stage by stage, timing each. Prints, in microseconds, the mean,
// median and maximum of each: the fork-to-reaped time of the first three,
// and the time inside the child of apply_policy and of each stage.
#include "sandbox/policy/environment.h"
#include "sandbox/policy/file_access.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "sandbox/policy/policy.h"
#include "sandbox/policy/private_folder.h"
#include "sandbox/policy/process_limits.h"
#include "sandbox/policy/syscall_filter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kStages[] = {"mount namespace, tmpfs, folders", "pin of /proc/<pid>", "environment",
                                   "limits, capabilities, no_new_privs", "Landlock ruleset, rules, restriction",
                                   "seccomp filter (made at build time) load"};
constexpr std::size_t kStageCount = sizeof kStages / sizeof kStages[0];

double now_us()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

using Times = std::array<double, kStageCount + 1>;  // the stages, then apply_policy

// The stages in apply_policy's order.
void staged(const sandbox::PolicyRequest& request, Times& times)
{
    double start = now_us();
    auto lap = [&](std::size_t stage) {
        const double end = now_us();
        times[stage] = end - start;
        start = end;
    };
    const sandbox::PrivateFolder folder = sandbox::make_private_folder(request.bundle, request.program, request.own_mount_namespace);
    lap(0);
    (void)sandbox::pin_own_proc_folder();
    lap(1);
    (void)sandbox::allowed_environment(environ, folder);
    lap(2);
    (void)sandbox::apply_process_limits();
    lap(3);
    sandbox::landlock::Ruleset rules(sandbox::landlock::kernel_abi());
    sandbox::allow_file_access(rules, {request.bundle, request.program, folder.root, sandbox::sanitizer_files(environ)});
    (void)rules.restrict_self();
    lap(4);
    (void)sandbox::load_syscall_filter();
    lap(5);
}

enum Kind
{
    kBare,
    kWhole,
    kInOwnNamespace,
    kStaged,
    kKinds
};

// Runs one child of the kind.
// Gives the fork-to-reaped time; the child's own times come through a pipe.
double run_child(int kind, const sandbox::PolicyRequest& request, Times& times)
{
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(1);
    const double start = now_us();
    const pid_t child = ::fork();
    if (child == 0) {
        Times inside{};
        if (kind == kWhole || kind == kInOwnNamespace) {
            sandbox::PolicyRequest asked = request;
            if (kind == kInOwnNamespace) {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
                    ::_exit(3);
                asked.own_mount_namespace = true;
            }
            const double begin = now_us();
            const bool complete = sandbox::apply_policy(asked, environ).complete;
            inside[kStageCount] = now_us() - begin;
            if (!complete)
                ::_exit(2);
        } else if (kind == kStaged) {
            staged(request, inside);
        }
        (void)!::write(channel[1], &inside, sizeof inside);
        ::_exit(0);
    }
    ::close(channel[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double elapsed = now_us() - start;
    if (::read(channel[0], &times, sizeof times) != sizeof times || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sandbox_setup: a child of kind %d failed (status %d)\n", kind, status);
        std::exit(1);
    }
    ::close(channel[0]);
    return elapsed;
}

void print(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double value : values)
        sum += value;
    std::printf("%-50s %9.1f %9.1f %9.1f\n", what, sum / values.size(), values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sandbox_setup ROUNDS BUNDLE PROGRAM\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const sandbox::PolicyRequest request{argv[2], argv[3]};
    std::array<std::vector<double>, kKinds> elapsed, inside;
    std::array<std::vector<double>, kStageCount> stages;
    for (int round = 0; round < rounds; ++round)
        for (int step = 0; step < kKinds; ++step) {
            const int kind = (round + step) % kKinds;
            Times times{};
            elapsed[kind].push_back(run_child(kind, request, times));
            inside[kind].push_back(times[kStageCount]);
            if (kind == kStaged)
                for (std::size_t stage = 0; stage < kStageCount; ++stage)
                    stages[stage].push_back(times[stage]);
        }
    std::printf("%-50s %9s %9s %9s\n", "microseconds", "mean", "median", "max");
    print("fork, exit, wait", elapsed[kBare]);
    print("fork, apply_policy, exit, wait", elapsed[kWhole]);
    print("  apply_policy, inside the child", inside[kWhole]);
    print("fork, mount namespace, apply_policy, exit, wait", elapsed[kInOwnNamespace]);
    print("  apply_policy (own_mount_namespace), inside", inside[kInOwnNamespace]);
    std::printf("the stages of apply_policy, one by one:\n");
    for (std::size_t stage = 0; stage < kStageCount; ++stage)
        print(("  " + std::string(kStages[stage])).c_str(), stages[stage]);
    return 0;
}
