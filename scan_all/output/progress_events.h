// SPDX-License-Identifier: GPL-3.0-or-later
// Progress for a program to read: one JSON object per line, on a descriptor
// that the host chose (--progress-fd), apart from the result lines.
//   {"event":"listed","total":N}                       the list is known
//   {"event":"started","index":I,"path":P}             a scan began
//   {"event":"ended","index":I,"path":P,"status":S,"cached":B,"done":D,"total":N}
//   {"event":"duplicate_uid","uid":U,"paths":[P,P]}   two modules offer one class uid
//   {"event":"end","done":D,"total":N,"finished":B}    the run is over
// `index` is the module's place in the list, from 0; every module ends once,
// whether it was scanned, answered from the cache or refused. A class uid is
// told once, when a second module offers it, after that module's end: the
// two paths in list order (plugin_scan_all's stderr names every module at
// the end).
#pragma once

#include "scan_all/output/ordered_output.h"
#include "scan_all/result/scan_status.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

std::string listed_event(std::size_t total);
std::string started_event(std::size_t index, std::string_view path);
std::string ended_event(std::size_t index, std::string_view path, ScanStatus status, bool cached, std::size_t done,
                        std::size_t total);
std::string duplicate_uid_event(std::string_view uid, const std::vector<std::string_view>& paths);
std::string end_event(std::size_t done, std::size_t total, bool finished);

// The events of one run over `modules`, written to `fd` only when poll says
// that it can take them, as the result lines are: a host that reads them
// slowly never stalls the run. A failed write ends the events; the run goes
// on, and flush() tells why.
class ProgressEvents
{
public:
    ProgressEvents(int fd, const std::vector<std::string>& modules);

    void listed() { add(listed_event(modules_.size())); }
    void started(std::size_t index) { add(started_event(index, modules_[index])); }
    void ended(std::size_t index, ScanStatus status, bool cached);
    // `uid` is offered by the modules `offering` (indices, in list order).
    void duplicate_uid(std::string_view uid, const std::vector<std::size_t>& offering);
    void end(bool finished) { add(end_event(done_, modules_.size(), finished)); }

    int fd() const noexcept { return out_.fd(); }
    // Poll events to ask for (none once failed).
    short poll_events() const noexcept { return failure_ ? 0 : out_.poll_events(); }
    // Acts on the descriptor's poll result.
    void on_ready(short revents);
    // Writes what is left, waiting for the descriptor until `give_up` at
    // most. Throws Error when a write failed, now or before, or the time
    // ran out with some left.
    void flush(std::chrono::steady_clock::time_point give_up);

private:
    void add(std::string line);

    const std::vector<std::string>& modules_;
    OrderedOutput out_;
    std::size_t done_ = 0;
    std::optional<std::string> failure_;  // why the events ended early
};

}  // namespace scan_all
