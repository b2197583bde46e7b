// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a module's Contents/Resources/moduleinfo.json without trusting it:
// it must be a regular file inside the bundle and no larger than a limit,
// nothing is opened in a way that could block, and what is not a regular file
// is looked at, not opened (one put in its place between the look and the
// open is refused after a non-blocking open).
#pragma once

#include <cstddef>
#include <string>

namespace scan_all {

inline constexpr std::size_t kMaxModuleInfoBytes = 4u << 20;

// The SDK's JSON5 reader looks a byte or two past the end of its text; it is
// given the text followed by this many NULs, for which the buffer that the
// file is read into keeps room, so that they are added without a copy.
inline constexpr std::size_t kModuleInfoPadding = 64;

struct ModuleInfoBytes
{
    enum class State
    {
        absent,   // the module has no such file (or is not a bundle, or cannot be opened)
        invalid,  // there is one, but it cannot be used; `reason` says why
        read,     // `bytes` holds the whole file (and room for kModuleInfoPadding more, unless it grew)
    };
    State state = State::absent;
    std::string bytes;
    std::string reason;  // one line, without a trailing newline
};

ModuleInfoBytes read_module_info_bytes(const std::string& module_path);

}  // namespace scan_all
