// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the scan sandbox's system-call filter, made by libseccomp from
// syscall_rules.cpp for the architecture it runs on, as a C++ array of BPF
// instructions for syscall_filter.cpp: loading a finished program costs a
// scan one system call instead of libseccomp's work on every start.
//   make_syscall_filter [--keep-ptrace] <output>
#include "sandbox/policy/syscall_rules.h"

#include <cerrno>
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

}  // namespace

int main(int argc, char** argv)
{
    const bool keep_ptrace = argc == 3 && std::strcmp(argv[1], "--keep-ptrace") == 0;
    if (argc != 2 && !keep_ptrace) {
        std::fprintf(stderr, "usage: make_syscall_filter [--keep-ptrace] <output>\n");
        return 2;
    }
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter)
        return fail("seccomp_init", ENOMEM);
    // A tree of the system call numbers: each call the program makes passes
    // a few comparisons, and the kernel's check of the program at load is
    // shorter.
    if (int error = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2))
        return fail("optimisation", -error);
    if (int error = sandbox::add_syscall_rules(filter.get(), {keep_ptrace}))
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
    std::ofstream out(argv[argc - 1]);
    out << "// Made by make_syscall_filter" << (keep_ptrace ? " --keep-ptrace" : "") << " from syscall_rules.cpp.\n";
    for (const sock_filter& instruction : program)
        out << "{" << instruction.code << ", " << unsigned(instruction.jt) << ", " << unsigned(instruction.jf) << ", "
            << instruction.k << "u},\n";
    out.close();
    return out ? 0 : fail("writing the output", errno);
}
