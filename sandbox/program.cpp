// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/program.h"

#include "exit_status/exit_status.h"
#include "io/write_all.h"
#include "sandbox/policy/child_safe.h"
#include "sandbox/start_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace sandbox {

void print_failure(std::string_view message) noexcept
{
    // One write, so that the line is not split among the program's own.
    char line[1024];
    constexpr std::string_view prefix = "plugin_sandbox: ";
    const std::size_t length = std::min(message.size(), sizeof line - prefix.size() - 1);
    std::memcpy(line, prefix.data(), prefix.size());
    std::memcpy(line + prefix.size(), message.data(), length);
    line[prefix.size() + length] = '\n';
    io::write_all(STDERR_FILENO, std::string_view(line, prefix.size() + length + 1));
}

void fail_to_run(const char* name, int error, int report_fd) noexcept
{
    send_start_record(report_fd, error);
    char message[900];
    std::snprintf(message, sizeof message, "cannot run '%.700s': %s", name, std::strerror(error));
    print_failure(message);
    ::_exit(error == ENOENT || error == ENOTDIR ? kExitNotFound : kExitCannotRun);
}

namespace {

// Calls `try_one` with each file that PATH gives for `name` (which has no
// slash), in order, until it returns true; a stack buffer, no allocation.
template <typename TryOne>
SANDBOX_CHILD_SAFE void for_each_in_path(const char* name, TryOne try_one) noexcept
{
    const char* path = std::getenv("PATH");
    if (!path)
        path = "/bin:/usr/bin";
    const std::size_t name_length = std::strlen(name);
    char candidate[PATH_MAX];
    for (const char* entry = path;; ++entry) {
        const char* const colon = std::strchr(entry, ':');
        const char* const end = colon ? colon : entry + std::strlen(entry);
        // An empty entry is the current folder.
        const std::size_t length = end == entry ? 1 : static_cast<std::size_t>(end - entry);
        if (length + 1 + name_length < sizeof candidate) {
            std::memcpy(candidate, end == entry ? "." : entry, length);
            candidate[length] = '/';
            std::memcpy(candidate + length + 1, name, name_length + 1);
            if (try_one(candidate))
                return;
        }
        if (*end == '\0')
            return;
        entry = end;
    }
}

}  // namespace

SANDBOX_CHILD_SAFE int exec_file(char* const* argv, char* const* environment) noexcept
{
    const char* const name = argv[0];
    if (std::strchr(name, '/')) {
        ::execve(name, argv, environment);
        return errno;
    }
    int error = ENOENT;
    for_each_in_path(name, [&](const char* candidate) {
        ::execve(candidate, argv, environment);
        // As execvp: a file that is there but cannot be run is the answer,
        // unless a later entry has one that can.
        if (errno == EACCES || (errno != ENOENT && errno != ENOTDIR && error == ENOENT))
            error = errno;
        return false;
    });
    return error;
}

std::string program_path(const char* name)
{
    if (std::strchr(name, '/'))
        return name;
    std::string found;
    for_each_in_path(name, [&](const char* candidate) {
        if (::access(candidate, X_OK) != 0)
            return false;
        found = candidate;
        return true;
    });
    return found;
}

void exec_program(char* const* argv, int report_fd) noexcept
{
    fail_to_run(argv[0], exec_file(argv, environ), report_fd);
}

}  // namespace sandbox
