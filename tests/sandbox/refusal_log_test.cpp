// SPDX-License-Identifier: GPL-3.0-or-later
// What plugin_sandbox says of the calls that the filter refused: one line
// per kind, in the order first seen, with the socket's family and type or
// the namespace flags, a count, and a bound on the kinds kept.
#include "sandbox/refusal_log.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <vector>

namespace {

// One refused system call as the tests feed it to the log: its number and its first two arguments,
// such as a socket's family and type or, for clone and unshare, the flags in first. Arguments left
// out are zero, so {SYS_keyctl} alone is a full entry.
struct Call
{
    int number;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// Notes the calls in order in a log of its own, so no count carries over from one case to the
// next, and gives back the whole text.
std::string told(const std::vector<Call>& calls)
{
    sandbox::RefusalLog log;
    for (const Call& call : calls)
        log.note(call.number, call.first, call.second);
    // format() gets no size, only this array of kMaxText bytes, and its return value is the text's
    // length, so the string needs no terminating null.
    char text[sandbox::RefusalLog::kMaxText];
    return std::string(text, log.format(text));
}

TEST(RefusalLog, SaysEachKindOnceWithItsCount)
{
    const struct Case
    {
        const char* title;
        std::vector<Call> calls;
        const char* expected;
    } cases[] = {
        {"nothing", {}, ""},
        {"a socket", {{SYS_socket, AF_INET, SOCK_STREAM}}, "sandbox refused: socket(AF_INET, SOCK_STREAM)\n"},
        {"the type's flags do not make another kind",
         {{SYS_socket, AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC}, {SYS_socket, AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK}},
         "sandbox refused: socket(AF_INET6, SOCK_DGRAM) (2 times)\n"},
        {"families and types without a name", {{SYS_socketpair, 99, 12}},
         "sandbox refused: socketpair(family 99, type 12)\n"},
        {"kinds in the order first seen",
         {{SYS_keyctl}, {SYS_socket, AF_UNIX, SOCK_STREAM}, {SYS_keyctl}, {SYS_socket, AF_INET, SOCK_STREAM},
          {SYS_keyctl}},
         "sandbox refused: keyctl (3 times)\n"
         "sandbox refused: socket(AF_UNIX, SOCK_STREAM)\n"
         "sandbox refused: socket(AF_INET, SOCK_STREAM)\n"},
        {"clone: only its namespace flags",
         {{SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | CLONE_VM | SIGCHLD}, {SYS_clone, CLONE_NEWUSER | CLONE_NEWNET}},
         "sandbox refused: clone(CLONE_NEWUSER|CLONE_NEWNET) (2 times)\n"},
        {"unshare: every flag, the unnamed in hexadecimal",
         {{SYS_unshare, CLONE_NEWNS | CLONE_FILES}, {SYS_unshare, CLONE_FILES}, {SYS_unshare, 0}},
         "sandbox refused: unshare(CLONE_NEWNS|0x400)\n"
         "sandbox refused: unshare(0x400)\n"
         "sandbox refused: unshare(0)\n"},
        {"a call never notified, by number", {{9999}}, "sandbox refused: system call 9999\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(told(c.calls), c.expected) << c.title;
}

// The first kinds are kept; calls of later ones are counted together, and
// the kept kinds go on counting.
TEST(RefusalLog, KeepsABoundedNumberOfKinds)
{
    std::vector<Call> calls;
    std::string expected;
    // Fills the log exactly to its bound: each family is a different number, so each call is a new
    // kind.
    for (std::uint64_t family = 100; family < 100 + sandbox::RefusalLog::kKindsKept; ++family) {
        calls.push_back({SYS_socket, family, SOCK_STREAM});
        expected += "sandbox refused: socket(family " + std::to_string(family) + ", SOCK_STREAM)";
        // Family 100 is noted once more below, after the log is full.
        expected += family == 100 ? " (2 times)\n" : "\n";
    }
    // These three find no room. The closing line counts calls, not kinds: keyctl twice and bpf
    // once make 3.
    calls.push_back({SYS_keyctl});
    calls.push_back({SYS_bpf});
    calls.push_back({SYS_keyctl});
    // A kind already kept, so it raises that line's count to 2 and leaves the 3 alone.
    calls.push_back({SYS_socket, 100, SOCK_STREAM});
    expected += "sandbox refused: 3 more calls of other kinds\n";
    EXPECT_EQ(told(calls), expected);
    // The text just compared has every kept kind and the closing line, and must fit the array that
    // told() hands over.
    EXPECT_LE(expected.size(), sandbox::RefusalLog::kMaxText);
    // Below the bound the closing line is left out altogether.
    EXPECT_EQ(told({{SYS_socket, 1, 1}, {SYS_socket, 2, 1}}).find("more"), std::string::npos);
}

}  // namespace
