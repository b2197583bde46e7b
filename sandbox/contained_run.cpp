// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/contained_run.h"

#include "io/unique_fd.h"
#include "sandbox/namespaces.h"
#include "sandbox/program.h"
#include "sandbox/start_report.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {
namespace {

// Both children share our memory (no copy of our pages to make: most of the
// cost of a fork), each on a stack of its own in our frame. The first
// process runs beside us for as long as the namespace lives; the program's
// process only until its exec, while we wait.
constexpr std::size_t kFirstProcessStackBytes = 16u << 10;
constexpr std::size_t kProgramStackBytes = 64u << 10;

// Both ends of the pipe on which the first process says that it is ready;
// its table holds a copy of each (no CLONE_FILES).
struct ReadyPipe
{
    int read_end, write_end;
};

// The namespace's first process: it reaps the orphans that the kernel hands
// it, and does nothing else. Signals from inside the namespace do not reach
// it; our SIGKILL ends it, and with it every process in the namespace. Raw
// system calls only: it runs in our memory beside us, where neither a
// sanitizer's interceptors nor the C library's state may be touched.
__attribute__((no_sanitize("address", "undefined"))) int first_process_main(void* argument)
{
    // Read before the write below, after which the caller's frame is gone.
    const ReadyPipe pipe = *static_cast<const ReadyPipe*>(argument);
    // Dies with us. Had we died before the call, the write finds no reader
    // (ours has gone with us, this process's own copy is closed first) and
    // this process ends here.
    ::syscall(SYS_close, pipe.read_end);
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0
        || ::syscall(SYS_write, pipe.write_end, "", 1) != 1)
        ::syscall(SYS_exit, 0);
    // It keeps none of the descriptors that it was started with (its table
    // is a copy of ours: no CLONE_FILES): the readers of the program's see
    // their end when the program's processes are gone, and none of ours can
    // be reached through it.
    ::syscall(SYS_close_range, 0u, ~0u, 0u);
    unsigned long child_ended = 1ul << (SIGCHLD - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &child_ended, nullptr, sizeof child_ended);
    for (;;) {
        while (::syscall(SYS_wait4, -1, nullptr, WNOHANG, nullptr) > 0) {
        }
        ::syscall(SYS_rt_sigtimedwait, &child_ended, nullptr, nullptr, sizeof child_ended);
    }
}

struct ProgramSetup
{
    char* const* argv;
    bool ignore_child_ended;  // SIGCHLD was handed to us ignored
    ContainedEnd::Step failed = ContainedEnd::Step::none;
    int error = 0;  // set by the child when it gives up; read after its exec or exit
};

// The program's process, the namespace's second, between clone and exec:
// system calls only, and no sanitizer bookkeeping.
__attribute__((no_sanitize("address", "undefined"))) int program_main(void* argument)
{
    ProgramSetup& setup = *static_cast<ProgramSetup*>(argument);
    if ((setup.error = mount_private_proc())) {
        setup.failed = ContainedEnd::Step::mount_proc;
        ::_exit(127);
    }
    if (setup.ignore_child_ended)
        ::signal(SIGCHLD, SIG_IGN);
    setup.error = exec_file(setup.argv);
    setup.failed = ContainedEnd::Step::exec;
    ::_exit(127);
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

// Starts the first process and waits until it is sure to die with us.
// Returns its id, or -1 with errno set.
pid_t start_first_process(char* stack_top) noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    io::UniqueFd ready_read(ends[0]), ready_write(ends[1]);
    ReadyPipe pipe{ends[0], ends[1]};
    const pid_t pid = ::clone(first_process_main, stack_top, CLONE_VM | SIGCHLD, &pipe);
    if (pid < 0)
        return -1;
    ready_write.reset();
    char ready = 0;
    ssize_t got;
    while ((got = ::read(ready_read.get(), &ready, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
        const int error = got < 0 ? errno : ESRCH;
        const FirstProcess gone(pid);
        errno = error;
        return -1;
    }
    return pid;
}

}  // namespace

ContainedEnd run_contained(char* const* argv, int report_fd) noexcept
{
    // An ignored SIGCHLD would reap our children unseen; the program gets it
    // back as it was handed to us.
    const bool ignore_child_ended = ::signal(SIGCHLD, SIG_DFL) == SIG_IGN;

    ContainedEnd end;
    alignas(16) char first_stack[kFirstProcessStackBytes];
    const pid_t first = start_first_process(first_stack + sizeof first_stack);
    if (first < 0) {
        end.error = errno;
        end.failed = ContainedEnd::Step::start;
        return end;
    }
    const FirstProcess first_process(first);

    alignas(16) char program_stack[kProgramStackBytes];
    ProgramSetup setup{argv, ignore_child_ended};
    // CLONE_VFORK: we go on once the child has run its exec or exited.
    const pid_t program =
        ::clone(program_main, program_stack + sizeof program_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    if (program < 0) {
        end.error = errno;
        end.failed = ContainedEnd::Step::start;
        return end;
    }
    // CLONE_VFORK: its exec is done, or it has given up.
    if (setup.failed == ContainedEnd::Step::none)
        send_start_record(report_fd, 0);
    while (::waitpid(program, &end.wait_status, 0) < 0) {
        if (errno != EINTR) {
            end.error = errno;
            end.failed = ContainedEnd::Step::wait;
            return end;
        }
    }
    if (setup.failed != ContainedEnd::Step::none) {
        end.error = setup.error;
        end.failed = setup.failed;
    }
    return end;
}

}  // namespace sandbox
