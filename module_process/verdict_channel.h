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
#include <vst3_gui/vst3_gui.h>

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

// The words of a failed scan's reasons, one per VST3_GUI_REASON_* code but
// NONE, as plugin_scan_all words them (and reads them back from a record).
struct ReasonWord
{
    int32_t reason;
    std::string_view word;
};
inline constexpr ReasonWord kReasonWords[] = {
    {VST3_GUI_REASON_NOT_A_BUNDLE, "not-a-bundle"}, {VST3_GUI_REASON_LOAD_FAILED, "load-failed"},
    {VST3_GUI_REASON_NO_ENTRY_POINT, "no-entry-point"}, {VST3_GUI_REASON_ENTRY_FAILED, "entry-failed"},
    {VST3_GUI_REASON_NO_FACTORY, "no-factory"}, {VST3_GUI_REASON_EXCEPTION, "exception"},
    {VST3_GUI_REASON_NOT_LOADED, "not-loaded"},
};

// The word of a failed scan's reason (kReasonWords), not-loaded for a code
// it does not name.
std::string_view reason_word(int32_t reason) noexcept;

// "verdict failed <word>\n".
std::string failed_verdict(std::string_view word);

}  // namespace plugin_scanner
