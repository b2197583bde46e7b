// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/file_access.h"

#include "sandbox/policy/landlock_abi.h"

#include <cerrno>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace sandbox {

namespace {

namespace fs = landlock::fs;

constexpr std::uint64_t kReadExecute = fs::kExecute | fs::kReadFile | fs::kReadDir;
constexpr std::uint64_t kRead = fs::kReadFile | fs::kReadDir;
constexpr std::uint64_t kReadWriteDevice = fs::kReadFile | fs::kWriteFile | fs::kTruncate | fs::kIoctlDev;
constexpr std::uint64_t kReadDevice = fs::kReadFile | fs::kIoctlDev;
// Settings and temporary files: make, rename, remove; no devices, no sockets,
// nothing to execute.
constexpr std::uint64_t kPrivate = fs::kReadFile | fs::kReadDir | fs::kWriteFile | fs::kTruncate | fs::kRemoveDir
    | fs::kRemoveFile | fs::kMakeDir | fs::kMakeReg | fs::kMakeSym | fs::kMakeFifo | fs::kRefer;
// Its own /proc/<pid>: thread names are written there (pthread_setname_np).
constexpr std::uint64_t kOwnProc = fs::kReadFile | fs::kReadDir | fs::kWriteFile;

struct PathRights
{
    const char* path;
    std::uint64_t access;
};

// The system's programs, libraries and data (fonts, locales, time zones:
// /usr/share). /lib and the like are links to /usr on merged systems.
constexpr PathRights kSystem[] = {
    {"/usr", kReadExecute},
    {"/bin", kReadExecute},
    {"/sbin", kReadExecute},
    {"/lib", kReadExecute},
    {"/lib32", kReadExecute},
    {"/lib64", kReadExecute},
    {"/libx32", kReadExecute},
    {"/opt", kReadExecute},
    {"/var/cache/fontconfig", kRead},
    {"/sys", kRead},
    {"/dev/null", kReadWriteDevice},
    {"/dev/zero", kReadDevice},
    {"/dev/random", kReadDevice},
    {"/dev/urandom", kReadDevice},
};

// What the loader and common libraries read in /etc; not shadow, ssh/,
// sudoers or anything else.
constexpr PathRights kEtc[] = {
    {"/etc/ld.so.cache", kRead},
    {"/etc/ld.so.conf", kRead},
    {"/etc/ld.so.conf.d", kRead},
    {"/etc/ld.so.preload", kRead},
    {"/etc/passwd", kRead},
    {"/etc/group", kRead},
    {"/etc/nsswitch.conf", kRead},
    {"/etc/localtime", kRead},
    {"/etc/timezone", kRead},
    {"/etc/locale.alias", kRead},
    {"/etc/locale.conf", kRead},
    {"/etc/default/locale", kRead},
    {"/etc/fonts", kRead},
    {"/etc/xdg", kRead},
    {"/etc/os-release", kRead},
    {"/etc/mime.types", kRead},
    {"/etc/ssl/openssl.cnf", kRead},
};

// The system-wide files of /proc; no other process's folder.
constexpr PathRights kProc[] = {
    {"/proc/cpuinfo", kRead},
    {"/proc/meminfo", kRead},
    {"/proc/stat", kRead},
    {"/proc/uptime", kRead},
    {"/proc/loadavg", kRead},
    {"/proc/version", kRead},
    {"/proc/filesystems", kRead},
    {"/proc/cmdline", kRead},
    {"/proc/sys", kRead},
};

template <std::size_t n>
void allow_all(landlock::Ruleset& rules, const PathRights (&list)[n]) noexcept
{
    for (const PathRights& entry : list)
        (void)rules.allow(entry.path, entry.access);
}

std::string own_proc_folder()
{
    return "/proc/" + std::to_string(::getpid());
}

}  // namespace

void allow_file_access(landlock::Ruleset& rules, const FileAccess& access)
{
    allow_all(rules, kSystem);
    allow_all(rules, kEtc);
    allow_all(rules, kProc);
    (void)rules.allow(own_proc_folder().c_str(), kOwnProc);
    (void)rules.allow(access.bundle.c_str(), kReadExecute);
    (void)rules.allow(access.program.c_str(), kReadExecute);
    for (const std::string& file : access.readable_files)
        (void)rules.allow(file.c_str(), fs::kReadFile);
    if (!access.private_root.empty())
        (void)rules.allow(access.private_root.c_str(), kPrivate);
}

int pin_own_proc_folder() noexcept
{
    const std::string folder = own_proc_folder();
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
}

}  // namespace sandbox
