// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/file_access.h"

#include "sandbox/policy/child_safe.h"
#include "sandbox/policy/landlock_abi.h"

#include <cerrno>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace sandbox {

namespace {

namespace fs = landlock::fs;

constexpr std::uint64_t kReadExecute = fs::kExecute | fs::kReadFile | fs::kReadDir;
constexpr std::uint64_t kRead = fs::kReadFile | fs::kReadDir;  // folders
constexpr std::uint64_t kReadFile = fs::kReadFile;
constexpr std::uint64_t kReadWriteDevice = fs::kReadFile | fs::kWriteFile | fs::kTruncate | fs::kIoctlDev;
constexpr std::uint64_t kReadDevice = fs::kReadFile | fs::kIoctlDev;
// Settings and temporary files: make, rename, remove; no devices, no sockets,
// nothing to execute.
constexpr std::uint64_t kPrivate = fs::kReadFile | fs::kReadDir | fs::kWriteFile | fs::kTruncate | fs::kRemoveDir
    | fs::kRemoveFile | fs::kMakeDir | fs::kMakeReg | fs::kMakeSym | fs::kMakeFifo | fs::kRefer;
// Its own /proc/<pid>: thread names are written there (pthread_setname_np).
constexpr std::uint64_t kOwnProc = fs::kReadFile | fs::kReadDir | fs::kWriteFile;

// Rights on a file are the rights of files only (landlock_abi.h).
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
    {"/etc/ld.so.cache", kReadFile},
    {"/etc/ld.so.conf", kReadFile},
    {"/etc/ld.so.conf.d", kRead},
    {"/etc/ld.so.preload", kReadFile},
    {"/etc/passwd", kReadFile},
    {"/etc/group", kReadFile},
    {"/etc/nsswitch.conf", kReadFile},
    {"/etc/localtime", kReadFile},
    {"/etc/timezone", kReadFile},
    {"/etc/locale.alias", kReadFile},
    {"/etc/locale.conf", kReadFile},
    {"/etc/default/locale", kReadFile},
    {"/etc/fonts", kRead},
    {"/etc/xdg", kRead},
    {"/etc/os-release", kReadFile},
    {"/etc/mime.types", kReadFile},
    {"/etc/ssl/openssl.cnf", kReadFile},
};

// The system-wide files of /proc; no other process's folder.
constexpr PathRights kProc[] = {
    {"/proc/cpuinfo", kReadFile},
    {"/proc/meminfo", kReadFile},
    {"/proc/stat", kReadFile},
    {"/proc/uptime", kReadFile},
    {"/proc/loadavg", kReadFile},
    {"/proc/version", kReadFile},
    {"/proc/filesystems", kReadFile},
    {"/proc/cmdline", kReadFile},
    {"/proc/sys", kRead},
};

template <std::size_t n>
SANDBOX_CHILD_SAFE void allow_all(landlock::Ruleset& rules, const PathRights (&list)[n]) noexcept
{
    for (const PathRights& entry : list)
        (void)rules.allow(entry.path, entry.access);
}

// "/proc/<pid>" into `path`, without allocating.
struct OwnProcFolder
{
    char path[32];
    SANDBOX_CHILD_SAFE OwnProcFolder() noexcept
    {
        char digits[16];
        int count = 0;
        for (unsigned pid = static_cast<unsigned>(::getpid()); pid != 0 || count == 0; pid /= 10)
            digits[count++] = static_cast<char>('0' + pid % 10);
        char* end = path;
        for (const char* prefix = "/proc/"; *prefix; ++prefix)
            *end++ = *prefix;
        while (count > 0)
            *end++ = digits[--count];
        *end = '\0';
    }
};

}  // namespace

std::vector<std::string> system_locations()
{
    std::vector<std::string> paths;
    for (const PathRights& entry : kSystem)
        paths.emplace_back(entry.path);
    for (const PathRights& entry : kEtc)
        paths.emplace_back(entry.path);
    return paths;
}

void allow_file_access(landlock::Ruleset& rules, const FileAccess& access)
{
    allow_all(rules, kSystem);
    allow_all(rules, kEtc);
    (void)rules.allow_either(access.bundle.c_str(), kReadExecute);
    (void)rules.allow_either(access.program.c_str(), kReadExecute);
    if (!access.binary_target.empty())
        (void)rules.allow_either(access.binary_target.c_str(), kReadExecute);
    for (const std::string& path : access.readable)
        (void)rules.allow_either(path.c_str(), kRead);
}

SANDBOX_CHILD_SAFE void allow_private_folder(landlock::Ruleset& rules, const char* root) noexcept
{
    (void)rules.allow(root, kPrivate);
}

SANDBOX_CHILD_SAFE void allow_proc(landlock::Ruleset& rules) noexcept
{
    for (const PathRights& entry : kProc)
        (void)rules.allow(entry.path, entry.access);
    (void)rules.allow(OwnProcFolder().path, kOwnProc);
}

SANDBOX_CHILD_SAFE int pin_own_proc_folder() noexcept
{
    const OwnProcFolder folder;
    return ::mount(folder.path, folder.path, nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
}

}  // namespace sandbox
