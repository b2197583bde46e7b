// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the scan sandbox's system-call filters, made by libseccomp from
// syscall_rules.cpp for the architecture it runs on, as C++ arrays of BPF
// instructions for syscall_filter.cpp: loading a finished program costs a
// scan one system call instead of libseccomp's work on every start. Two
// programs, one that refuses in the kernel and one that notifies a
// supervisor, and the table of the notified calls: number, name, errno.
//   make_syscall_filter [--keep-ptrace] <plain> <notifying> <notified calls>
#include "sandbox/policy/syscall_rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/filter.h>
#include <memory>
#include <seccomp.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct FilterRelease
{
    void operator()(void* filter) const noexcept { seccomp_release(filter); }
};

int fail(const char* what, int error)
{
    std::fprintf(stderr, "make_syscall_filter: %s: %s\n", what, std::strerror(error));
    return 1;
}

// Writes the filter program of `options` to `path`, and the calls it hands
// on to `*notified`. 0, or 1 after saying why.
int write_program(const sandbox::SyscallRuleOptions& options, const char* path,
                  std::vector<sandbox::RefusalAnswer>* notified)
{
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter)
        return fail("seccomp_init", ENOMEM);
    // A tree of the system call numbers: each call the program makes passes
    // a few comparisons, and the kernel's check of the program at load is
    // shorter.
    if (int error = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2))
        return fail("optimisation", -error);
    if (int error = sandbox::add_syscall_rules(filter.get(), options, notified))
        return fail("rules", -error);
    const int memory = ::memfd_create("syscall_filter", MFD_CLOEXEC);
    if (memory < 0)
        return fail("memfd_create", errno);
    if (int error = seccomp_export_bpf(filter.get(), memory))
        return fail("export", -error);
    const off_t size = ::lseek(memory, 0, SEEK_END);
    std::vector<sock_filter> program(static_cast<std::size_t>(size) / sizeof(sock_filter));
    if (::pread(memory, program.data(), static_cast<std::size_t>(size), 0) != size)
        return fail("reading the export", errno);
    ::close(memory);
    std::ofstream out(path);
    out << "// Made by make_syscall_filter" << (options.keep_ptrace ? " --keep-ptrace" : "")
        << (options.notify ? ", notifying," : "") << " from syscall_rules.cpp.\n";
    for (const sock_filter& instruction : program)
        out << "{" << instruction.code << ", " << unsigned(instruction.jt) << ", " << unsigned(instruction.jf) << ", "
            << instruction.k << "u},\n";
    out.close();
    return out ? 0 : fail("writing the output", errno);
}

// {number, "name", errno} for each notified call that the architecture has.
int write_notified_calls(const std::vector<sandbox::RefusalAnswer>& notified, const char* path)
{
    std::ofstream out(path);
    out << "// Made by make_syscall_filter from syscall_rules.cpp.\n";
    for (const sandbox::RefusalAnswer& call : notified) {
        if (call.call < 0)
            continue;
        const std::unique_ptr<char, decltype(&std::free)> name(
            seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call.call), &std::free);
        if (!name)
            return fail("naming a system call", EINVAL);
        out << "{" << call.call << ", \"" << name.get() << "\", " << call.error << "},\n";
    }
    out.close();
    return out ? 0 : fail("writing the notified calls", errno);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool keep_ptrace = argc == 5 && std::strcmp(argv[1], "--keep-ptrace") == 0;
    if (argc != 4 && !keep_ptrace) {
        std::fprintf(stderr, "usage: make_syscall_filter [--keep-ptrace] <plain> <notifying> <notified calls>\n");
        return 2;
    }
    char** const outputs = argv + argc - 3;
    std::vector<sandbox::RefusalAnswer> notified;
    if (int failed = write_program({keep_ptrace, false}, outputs[0], nullptr))
        return failed;
    if (int failed = write_program({keep_ptrace, true}, outputs[1], &notified))
        return failed;
    return write_notified_calls(notified, outputs[2]);
}
