// SPDX-License-Identifier: GPL-3.0-or-later
// sandbox_setup: the cost of setting up the scan sandbox's policy in forked
// children, as the sandbox's program does it.
//
//   sandbox_setup ROUNDS BUNDLE PROGRAM
//
// Each round forks five children, in an order that turns every round: one
// that only ends; one that applies the whole policy (apply_policy) and ends;
// one that first makes a mount namespace of its own, as the sandbox's
// program does, then applies it there (own_mount_namespace); one whose
// policy was prepared before the fork (PreparedPolicy), as for a child
// started with clone(CLONE_VM | CLONE_VFORK), and only applied in it; and
// the same with the notifying filter and its listener, as plugin_sandbox
// with a report descriptor has it (closed at once: nothing is refused). Prints,
// in microseconds, the mean, median and maximum of the fork-to-reaped times
// and of the times inside the children and of the preparation.
#include "sandbox/policy/policy.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double now_us()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

enum Kind
{
    kBare,
    kWhole,
    kInOwnNamespace,
    kPrepared,
    kPreparedListener,
    kKinds
};

struct Run
{
    double elapsed = 0;  // fork to reaped
    double inside = 0;   // the policy's part inside the child
    double prepared = 0; // preparing before the fork
};

void enter_own_namespace()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
        ::_exit(3);
}

// Runs one child of the kind; its own time comes back through a pipe.
Run run_child(int kind, const sandbox::PolicyRequest& request)
{
    Run run;
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(1);
    sandbox::PolicyRequest own = request;
    own.own_mount_namespace = true;
    double begin = now_us();
    std::vector<sandbox::PreparedPolicy> prepared;
    if (kind == kPrepared || kind == kPreparedListener) {
        prepared.emplace_back(own, environ);
        run.prepared = now_us() - begin;
    }
    const double start = now_us();
    const pid_t child = ::fork();
    if (child == 0) {
        bool complete = true;
        if (kind == kInOwnNamespace || kind == kPrepared || kind == kPreparedListener)
            enter_own_namespace();
        begin = now_us();
        if (kind == kWhole || kind == kInOwnNamespace)
            complete = sandbox::apply_policy(kind == kWhole ? request : own, environ).complete;
        if (kind == kPrepared)
            complete = prepared.front().apply() == 0;
        int listener = -1;
        if (kind == kPreparedListener)
            complete = prepared.front().apply(&listener) == 0 && listener >= 0;
        const double inside = now_us() - begin;
        ::close(listener);
        (void)!::write(channel[1], &inside, sizeof inside);
        ::_exit(complete ? 0 : 2);
    }
    ::close(channel[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.elapsed = now_us() - start;
    if (::read(channel[0], &run.inside, sizeof run.inside) != sizeof run.inside || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sandbox_setup: a child of kind %d failed (status %d)\n", kind, status);
        std::exit(1);
    }
    ::close(channel[0]);
    return run;
}

void print(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double value : values)
        sum += value;
    std::printf("%-70s %9.1f %9.1f %9.1f\n", what, sum / values.size(), values[values.size() / 2], values.back());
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
    std::vector<double> preparing;
    for (int round = 0; round < rounds; ++round)
        for (int step = 0; step < kKinds; ++step) {
            const int kind = (round + step) % kKinds;
            const Run run = run_child(kind, request);
            elapsed[kind].push_back(run.elapsed);
            inside[kind].push_back(run.inside);
            if (kind == kPrepared || kind == kPreparedListener)
                preparing.push_back(run.prepared);
        }
    std::printf("%-70s %9s %9s %9s\n", "microseconds", "mean", "median", "max");
    print("fork, exit, wait", elapsed[kBare]);
    print("fork, apply_policy, exit, wait", elapsed[kWhole]);
    print("  apply_policy, inside the child", inside[kWhole]);
    print("fork, mount namespace, apply_policy, exit, wait", elapsed[kInOwnNamespace]);
    print("  apply_policy (own_mount_namespace), inside the child", inside[kInOwnNamespace]);
    print("PreparedPolicy before the fork", preparing);
    print("fork, mount namespace, PreparedPolicy::apply, exit, wait", elapsed[kPrepared]);
    print("  PreparedPolicy::apply, inside the child", inside[kPrepared]);
    print("fork, mount namespace, PreparedPolicy::apply(&listener), exit, wait", elapsed[kPreparedListener]);
    print("  PreparedPolicy::apply(&listener), inside the child", inside[kPreparedListener]);
    return 0;
}
