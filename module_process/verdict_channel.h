// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor on which a program that runs one module's code tells its
// verdict (and how far it has come), apart from the standard streams, which
// module code writes to as well.
#pragma once

#include "io/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace plugin_scanner {

// A descriptor of the caller's, given by number on the command line, that
// takes the program's records: each one line, written with one write(2) so
// that a reader never sees part of one. Only the process that opened the
// channel writes to it (a copy that module code forked writes nothing), and
// only while the descriptor is still the file it was at start (module code
// that closed it, or opened another file in its place, gets nothing). A
// channel that was never opened takes nothing.
class VerdictChannel
{
public:
    VerdictChannel() noexcept = default;
    VerdictChannel(const VerdictChannel&) = delete;
    VerdictChannel& operator=(const VerdictChannel&) = delete;

    // Takes the descriptor that `number` names (decimal) and makes it
    // close-on-exec, so that no program that module code starts gets it.
    // False, taking nothing, when that is no open descriptor above 2.
    bool open(const char* number) noexcept;

    bool is_open() const noexcept { return fd_.valid(); }

    // Writes `record` (one line, its newline included) in one write(2);
    // nothing where the channel is not open or not ours. Whether the reader
    // got it is not told: a record that is not there counts as a failure.
    void send(std::string_view record) const noexcept;

private:
    io::UniqueFd fd_;
    pid_t owner_ = 0;
    dev_t device_ = 0;  // identity of the open file behind fd_
    ino_t inode_ = 0;
};

// Says "<program>: --verdict-fd wants an open descriptor above 2, not
// '<number>'" on stderr, for a number that open refused; the status to end
// with: kExitUsage, or kExitOutputFailed when the line cannot be written.
int refuse_verdict_fd(const char* program, const char* number) noexcept;

// The word of a failed scan's reason (a VST3_GUI_REASON_* code other than
// NONE), as plugin_scan_all words it: not-a-bundle, load-failed,
// no-entry-point, entry-failed, no-factory, exception, or not-loaded for any
// other code.
std::string_view reason_word(int32_t reason) noexcept;

// "verdict failed <word>\n".
std::string failed_verdict(std::string_view word);

}  // namespace plugin_scanner
