// SPDX-License-Identifier: GPL-3.0-or-later
// scan_root_setup: what each step of the scan's own root costs, in forked
// children, in the order PreparedPolicy::apply takes them.
//
//   scan_root_setup ROUNDS BUNDLE PROGRAM
//
// Each round forks a child that, as root or as root of a user namespace of
// its own, times: the IPC, network and UTS namespaces; the mount namespace;
// the root built and pivoted into; the private folder mounted in it; the
// root sealed; and the parent times the child from fork to reaped (a
// network namespace is torn down after its last process). Prints, in
// microseconds, the mean, median and maximum of each, and what preparing
// the root costs before the fork.
#include "sandbox/policy/private_folder.h"
#include "sandbox/policy/scan_root.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now_us()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

constexpr const char* kSteps[] = {
    "unshare(CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS)",
    "unshare(CLONE_NEWNS), mounts made slaves",
    "ScanRoot::build (tmpfs, binds, /proc, chroot)",
    "PrivateFolder::make (tmpfs and its folders)",
    "ScanRoot::seal (root read-only, working folder)",
    "fork to reaped, all of the above in the child",
};
constexpr int kChildSteps = 5;

bool write_text(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Root of a user namespace of our own, where we are not root.
void become_root()
{
    if (::geteuid() == 0)
        return;
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER) != 0 || !write_text("/proc/self/setgroups", "deny")
        || !write_text("/proc/self/uid_map", "0 " + uid + " 1") || !write_text("/proc/self/gid_map", "0 " + gid + " 1")) {
        std::perror("scan_root_setup: no user namespace");
        std::exit(1);
    }
}

void print(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double value : values)
        sum += value;
    std::printf("%-60s %9.1f %9.1f %9.1f\n", what, sum / values.size(), values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: scan_root_setup ROUNDS BUNDLE PROGRAM\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    become_root();
    std::array<std::vector<double>, kChildSteps + 1> times;
    std::vector<double> preparing;
    for (int round = 0; round < rounds; ++round) {
        double begin = now_us();
        const sandbox::PrivateFolder folder({argv[2], argv[3]});
        const sandbox::ScanRoot root({argv[2], argv[3], {}, folder.root()});
        preparing.push_back(now_us() - begin);
        int channel[2];
        if (::pipe(channel) != 0)
            return 1;
        const double start = now_us();
        const pid_t child = ::fork();
        if (child == 0) {
            double step[kChildSteps];
            int failed = 0;
            const auto timed = [&](int index, auto call) {
                const double from = now_us();
                if (!failed && call() != 0)
                    failed = index + 1;
                step[index] = now_us() - from;
            };
            timed(0, [] { return ::unshare(CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS); });
            timed(1, [] {
                return ::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0;
            });
            timed(2, [&] { return root.build(); });
            timed(3, [&] { return folder.make(); });
            timed(4, [&] { return root.seal(); });
            (void)!::write(channel[1], step, sizeof step);
            ::_exit(failed);
        }
        ::close(channel[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        times[kChildSteps].push_back(now_us() - start);
        double step[kChildSteps];
        if (::read(channel[0], step, sizeof step) != sizeof step || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "scan_root_setup: step %d failed in a child\n", WEXITSTATUS(status));
            return 1;
        }
        ::close(channel[0]);
        for (int index = 0; index < kChildSteps; ++index)
            times[index].push_back(step[index]);
    }
    std::printf("%-60s %9s %9s %9s\n", "microseconds", "mean", "median", "max");
    print("ScanRoot and PrivateFolder planned, before the fork", preparing);
    for (int index = 0; index <= kChildSteps; ++index)
        print(kSteps[index], times[index]);
    return 0;
}
