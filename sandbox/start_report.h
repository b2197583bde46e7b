// SPDX-License-Identifier: GPL-3.0-or-later
// How plugin_sandbox tells the program that started it (plugin_scan_all)
// how the start of the contained program went, where exit statuses cannot
// tell: every status and signal may be the program's own. One record when
// the program runs, or when plugin_sandbox gave up before it did, written at
// once to a descriptor that the contained processes never hold, so that no
// module can forge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sandbox {

struct StartRecord
{
    std::int32_t sandbox_pid;  // the plugin_sandbox, as its starter knows it
    std::int32_t error;        // 0: the program runs; else the errno value of the step that failed
    std::uint32_t policy;      // the program runs under the scan sandbox's policy: kPolicyApplied,
                               // and the sandbox::PolicyGap bits of what could not be had
};

inline constexpr std::uint32_t kPolicyApplied = 1u << 31;

// Writes this process's record to `fd`; nothing when `fd` is negative.
void send_start_record(int fd, int error, std::uint32_t policy = 0) noexcept;

// After the program has ended, where the scan sandbox's filter refused it
// calls, a second record: a StartRecord whose error is kRefusalsFollow and
// whose policy is the length of the text that follows it at once, in the
// same write: one line per kind of refused call ("sandbox refused: ...\n").
inline constexpr std::int32_t kRefusalsFollow = -1;
inline constexpr std::size_t kMaxRefusalText = 4096 - sizeof(StartRecord);

// Writes the refusals record of this process with `text` (cut at
// kMaxRefusalText) to `fd`; nothing when `fd` is negative.
void send_refusal_record(int fd, std::string_view text) noexcept;

}  // namespace sandbox
