// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/contained_run.h"

#include "io/unique_fd.h"
#include "sandbox/listener_handoff.h"
#include "sandbox/namespaces.h"
#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/policy.h"
#include "sandbox/policy/process_limits.h"
#include "sandbox/policy/syscall_filter.h"
#include "sandbox/program.h"
#include "sandbox/refusal_supervisor.h"
#include "sandbox/start_report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstddef>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sandbox {
namespace {

// The program's process shares our memory until its exec (no copy of our
// pages to make: most of the cost of a fork), on a stack of its own in our
// frame, while we wait.
constexpr std::size_t kProgramStackBytes = 64u << 10;

// The namespace's first process, forked: it makes every mount of the
// namespace private and mounts the namespace's private /proc (which only a
// process inside may), and says so on `ready` (a FirstProcessReady): then it
// is sure to die with us, and mounts made in the namespace go nowhere else.
// For a scan in the sandbox it goes on to make the IPC, network and UTS
// namespaces that the program joins and to forbid executable memfds in the
// PID namespace, while the program's process makes its root, and says how
// that went (a FirstProcessIsolated). Then it reaps the orphans that the
// kernel hands it and does nothing else. Signals from inside the namespace
// do not reach it; our SIGKILL ends it, and with it every process in the
// namespace.
struct FirstProcessReady
{
    int mount_error = 0;  // 0, or the errno value of the mount that failed
};

struct FirstProcessIsolated
{
    int isolate_error = 0;  // 0: the namespaces are made; else the errno value
    int memfd_error = 0;    // forbid_executable_memfds's
};

[[noreturn]] void be_first_process(int ready, bool isolate) noexcept
{
    // Dies with us. Had we died before the call, the write finds no reader
    // (ours has gone with us; this process closed its own copy) and this
    // process ends here.
    FirstProcessReady result;
    result.mount_error = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 ? mount_private_proc() : errno;
    if (::write(ready, &result, sizeof result) != static_cast<ssize_t>(sizeof result) || result.mount_error != 0)
        ::_exit(0);
    if (isolate) {
        FirstProcessIsolated isolated;
        isolated.isolate_error = ::unshare(kIsolatedNamespaces) == 0 ? 0 : errno;
        isolated.memfd_error = forbid_executable_memfds();
        if (::write(ready, &isolated, sizeof isolated) != static_cast<ssize_t>(sizeof isolated))
            ::_exit(0);
    }
    // It keeps none of the descriptors that it was started with: the readers
    // of the program's see their end when the program's processes are gone,
    // and none of ours can be reached through it.
    ::syscall(SYS_close_range, 0u, ~0u, 0u);
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
    for (;;) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ::sigwaitinfo(&child_ended, nullptr);
    }
}

// The first process, started: `ready` carries its records.
struct StartingFirstProcess
{
    pid_t pid = -1;
    io::UniqueFd ready;
};

// Reads one record of the first process from `ready_fd`: 0, or the errno
// value (ESRCH when it ended first). System calls only: the program's
// process reads the second.
template <typename Record>
SANDBOX_CHILD_SAFE int read_first_process_record(int ready_fd, Record* record) noexcept
{
    ssize_t got;
    while ((got = ::read(ready_fd, record, sizeof *record)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof *record) ? 0 : got < 0 ? errno : ESRCH;
}

struct ProgramSetup
{
    char* const* argv;
    PreparedPolicy* policy;   // null: none
    const int* passed_fds;  // with a policy: the descriptors above 2 that the program keeps, ascending
    std::size_t passed_count;
    bool ignore_child_ended;  // SIGCHLD was handed to us ignored
    // With a policy: the first process's ready pipe, which the program's
    // process reads once its root is made, and the first process as a pidfd
    // (-1: none), whose namespaces it joins.
    int first_ready = -1;
    int first_pidfd = -1;
    int listener_channel = -1;  // with a policy: where the filter's listener goes; -1: refused in the kernel
    unsigned policy_gaps = 0;
    ContainedEnd::Step failed = ContainedEnd::Step::none;
    int error = 0;  // set by the child when it gives up; read after its exec or exit
};

// Closes every descriptor from 3 up but the `count` of `kept` (ascending).
__attribute__((no_sanitize("address", "undefined"))) void close_all_but(const int* kept, std::size_t count) noexcept
{
    unsigned from = 3;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned next = static_cast<unsigned>(kept[i]);
        if (next > from)
            ::syscall(SYS_close_range, from, next - 1, 0u);
        from = next + 1;
    }
    ::syscall(SYS_close_range, from, ~0u, 0u);
}

// The program's process, the namespace's second, between clone and exec:
// system calls only, and no sanitizer bookkeeping.
__attribute__((no_sanitize("address", "undefined"))) int program_main(void* argument)
{
    ProgramSetup& setup = *static_cast<ProgramSetup*>(argument);
    if (setup.ignore_child_ended)
        ::signal(SIGCHLD, SIG_IGN);
    // Last: once applied, the policy allows no mount.
    if (setup.policy) {
        // The root is made while the first process makes the namespaces to
        // join; nothing runs before it is sure to die with us.
        setup.policy->make_root();
        FirstProcessIsolated isolated;
        if ((setup.error = read_first_process_record(setup.first_ready, &isolated)) != 0) {
            setup.failed = ContainedEnd::Step::start;
            ::_exit(127);
        }
        setup.policy->join_isolated_namespaces(isolated.isolate_error == 0 ? setup.first_pidfd : -1);
        setup.policy->forbade_executable_memfds(isolated.memfd_error);
        int listener = -1;
        setup.policy_gaps = setup.policy->apply(setup.listener_channel >= 0 ? &listener : nullptr);
        if (listener >= 0) {
            // Where it cannot reach us, the plain filter on top refuses in
            // the kernel: its errors come before any notification.
            if (send_listener(setup.listener_channel, listener) != 0)
                load_syscall_filter();
            ::close(listener);
        }
    }
    // In the sandbox the program gets standard input, output and error only,
    // and the descriptors it was to keep: whatever else the caller left open
    // (its files, its sockets) stays here.
    if (setup.policy)
        close_all_but(setup.passed_fds, setup.passed_count);
    setup.error = exec_file(setup.argv, setup.policy ? setup.policy->environment() : environ);
    setup.failed = ContainedEnd::Step::exec;
    ::_exit(127);
}

// "plugin_sandbox: the sandbox of '<program>' lacks: <gaps>".
void say_gaps(const char* program, unsigned gaps) noexcept
{
    try {
        print_failure(std::string("the sandbox of '") + program + "' lacks: " + describe_gaps(gaps));
    } catch (...) {
        print_failure("the sandbox lacks a part (no memory to say which)");
    }
}

// Kills and reaps the namespace's first process on every way out.
class FirstProcess
{
public:
    explicit FirstProcess(pid_t pid) noexcept : pid_(pid) {}
    FirstProcess(const FirstProcess&) = delete;
    FirstProcess& operator=(const FirstProcess&) = delete;
    ~FirstProcess()
    {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_;
};

// Starts the first process (making the namespaces the program joins when
// `isolate`); -1 with `*error` set when it cannot be.
StartingFirstProcess start_first_process(bool isolate, int* error) noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        *error = errno;
        return {};
    }
    io::UniqueFd ready_read(ends[0]), ready_write(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = errno;
        return {};
    }
    if (pid == 0) {
        ready_read.reset();
        be_first_process(ready_write.get(), isolate);
    }
    return {pid, std::move(ready_read)};
}

// The scan sandbox's policy for the program, made before its process
// starts (the policy allocates and reads files, which that process may not).
// 0 or an errno value.
int prepare_policy(const char* name, const SandboxRequest& sandbox, std::optional<PreparedPolicy>* policy) noexcept
{
    try {
        const std::string program = program_path(name);
        if (program.empty())
            return ENOENT;
        // The namespace is the scan's, made private by the first process:
        // the root is made in it.
        PolicyRequest request{sandbox.bundle, program, true};
        request.readable.assign(sandbox.readable.begin(), sandbox.readable.end());
        policy->emplace(request, environ);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EINVAL;
    }
}

// The pair of sockets over which the program's process hands the filter's
// listener to us, made only where there are refusals to tell (a policy and
// a report descriptor). False where it cannot be made: refused in the
// kernel then.
bool make_listener_channel(io::UniqueFd* ours, io::UniqueFd* programs) noexcept
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    ours->reset(ends[0]);
    programs->reset(ends[1]);
    return true;
}

// Starts the program's process; with a listener channel, with its pidfd in
// `*pidfd` as well (to wait for its end and the listener at once). A kernel
// without CLONE_PIDFD: without it, and with the plain filter.
pid_t start_program(ProgramSetup* setup, char* stack_top, io::UniqueFd* pidfd) noexcept
{
    constexpr int kFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
    if (setup->listener_channel >= 0) {
        int fd = -1;
        const pid_t program = ::clone(program_main, stack_top, kFlags | CLONE_PIDFD, setup, &fd);
        if (program >= 0 || errno != EINVAL) {
            pidfd->reset(fd);
            return program;
        }
        setup->listener_channel = -1;
    }
    return ::clone(program_main, stack_top, kFlags, setup);
}

// Waits for the program's end, answering the filter's refusals meanwhile
// where we hold its listener; false with `end` set when waiting failed.
bool wait_for_program(pid_t program, int pidfd, int listener, ContainedEnd* end, RefusalLog* refusals) noexcept
{
    if (listener >= 0 && pidfd >= 0)
        supervise_refusals(listener, pidfd, refusals);
    while (::waitpid(program, &end->wait_status, 0) < 0) {
        if (errno != EINTR) {
            end->error = errno;
            end->failed = ContainedEnd::Step::wait;
            return false;
        }
    }
    return true;
}

// What the root holds back from the scan (its notes), then the filter's
// refusals, after the program's end, to `report_fd`.
void tell_refusals(int report_fd, const PreparedPolicy* policy, const RefusalLog& refusals) noexcept
{
    if (refusals.empty() && (!policy || policy->notes().empty()))
        return;
    char text[kMaxRefusalText];
    std::size_t length = 0;
    if (policy)
        for (const std::string& note : policy->notes())
            if (length + note.size() + 1 + RefusalLog::kMaxText <= sizeof text) {
                std::memcpy(text + length, note.data(), note.size());
                length += note.size();
                text[length++] = '\n';
            }
    char refused[RefusalLog::kMaxText];
    const std::size_t refused_length = refusals.format(refused);
    const std::size_t kept = std::min(refused_length, sizeof text - length);
    std::memcpy(text + length, refused, kept);
    send_refusal_record(report_fd, std::string_view(text, length + kept));
}

// Without a report descriptor, the notes go to stderr, one line each.
void say_notes(const PreparedPolicy& policy) noexcept
{
    for (const std::string& note : policy.notes())
        print_failure(note);
}

}  // namespace

ContainedEnd run_contained(char* const* argv, const SandboxRequest* sandbox, int report_fd) noexcept
{
    // An ignored SIGCHLD would reap our children unseen; the program gets it
    // back as it was handed to us.
    const bool ignore_child_ended = ::signal(SIGCHLD, SIG_DFL) == SIG_IGN;

    ContainedEnd end;
    const StartingFirstProcess first = start_first_process(sandbox != nullptr, &end.error);
    if (first.pid < 0) {
        end.failed = ContainedEnd::Step::start;
        return end;
    }
    // Closed after the first process's end, which comes after every other
    // process's in the namespace: held while any process is under the filter.
    io::UniqueFd listener;
    const FirstProcess first_process(first.pid);
    // Made while the first process mounts the private /proc (the policy
    // names nothing in it before it is applied).
    std::optional<PreparedPolicy> prepared;
    if (sandbox && (end.error = prepare_policy(argv[0], *sandbox, &prepared))) {
        end.failed = ContainedEnd::Step::prepare_policy;
        return end;
    }
    PreparedPolicy* const policy = prepared ? &*prepared : nullptr;
    // The program starts once the first process is ready. With a policy it
    // joins the first process's namespaces (where it made them; else it
    // makes its own), which its process waits for once its root is made.
    FirstProcessReady ready;
    if ((end.error = read_first_process_record(first.ready.get(), &ready)) != 0) {
        end.failed = ContainedEnd::Step::start;
        return end;
    }
    if ((end.error = ready.mount_error) != 0) {
        end.failed = ContainedEnd::Step::mount_proc;
        return end;
    }
    const io::UniqueFd first_pidfd(policy ? static_cast<int>(::syscall(SYS_pidfd_open, first.pid, 0u)) : -1);

    alignas(16) char program_stack[kProgramStackBytes];
    ProgramSetup setup{argv,
                       policy,
                       sandbox ? sandbox->passed_fds.data() : nullptr,
                       sandbox ? sandbox->passed_fds.size() : 0,
                       ignore_child_ended,
                       first.ready.get(),
                       first_pidfd.get()};
    io::UniqueFd channel, programs_channel, pidfd;
    if (policy && report_fd >= 0 && make_listener_channel(&channel, &programs_channel))
        setup.listener_channel = programs_channel.get();
    // CLONE_VFORK: we go on once the child has run its exec or exited.
    const pid_t program = start_program(&setup, program_stack + sizeof program_stack, &pidfd);
    if (program < 0) {
        end.error = errno;
        end.failed = ContainedEnd::Step::start;
        return end;
    }
    // CLONE_VFORK: its exec is done, or it has given up.
    end.policy_gaps = setup.policy_gaps;
    if (setup.failed == ContainedEnd::Step::none) {
        if (setup.listener_channel >= 0)
            listener.reset(receive_listener(channel.get()));
        send_start_record(report_fd, 0, policy ? kPolicyApplied | setup.policy_gaps : 0);
        if (report_fd < 0 && setup.policy_gaps)
            say_gaps(argv[0], setup.policy_gaps);
        if (report_fd < 0 && policy)
            say_notes(*policy);
    }
    channel.reset();
    programs_channel.reset();
    RefusalLog refusals;
    if (!wait_for_program(program, pidfd.get(), listener.get(), &end, &refusals))
        return end;
    if (setup.failed != ContainedEnd::Step::none) {
        end.error = setup.error;
        end.failed = setup.failed;
        return end;
    }
    tell_refusals(report_fd, policy, refusals);
    return end;
}

}  // namespace sandbox
