// SPDX-License-Identifier: GPL-3.0-or-later
// What the scan sandbox's system-call filter refused a scan, kind by kind
// (the call, and for a socket its family and type), bounded: the first
// kinds seen are kept with a count each, later kinds only counted together.
// Said as one line per kind: "sandbox refused: socket(AF_INET, SOCK_STREAM)
// (3 times)".
#pragma once

#include <cstddef>
#include <cstdint>

namespace sandbox {

class RefusalLog
{
public:
    static constexpr std::size_t kKindsKept = 16;
    // Room for every line of a full log, the last included.
    static constexpr std::size_t kMaxText = (kKindsKept + 1) * 160;

    // Notes one refused call `number` with its first two arguments. No
    // allocation.
    void note(int number, std::uint64_t first, std::uint64_t second) noexcept;

    bool empty() const noexcept { return used_ == 0; }

    // The lines, each ending in '\n', into `text` (at least kMaxText bytes):
    // their length.
    std::size_t format(char* text) const noexcept;

private:
    struct Kind
    {
        int number;
        std::uint32_t first;   // what of the first argument tells the kind apart
        std::uint32_t second;  // and of the second
        std::uint64_t count;
    };

    Kind kinds_[kKindsKept]{};
    std::size_t used_ = 0;
    std::uint64_t others_ = 0;  // calls of kinds past the ones kept
};

}  // namespace sandbox
