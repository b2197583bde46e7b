// SPDX-License-Identifier: GPL-3.0-or-later
// One run of plugin_scan_all: started, its three outputs read on the calling
// thread and handed on line by line, stopped when asked, and judged by how
// it ended.
#pragma once

#include "client/lines.h"
#include "client/options.h"
#include "client/stop_signal.h"

#include <string>
#include <string_view>

namespace client {

// Takes the run's lines, on the thread of run_scan_all, as they are read.
class RunHandler
{
public:
    virtual void result(ResultLine&& line) = 0;
    virtual void progress(ProgressEvent&& event) = 0;
    // A line of standard error, without its newline.
    virtual void message(std::string_view line) = 0;

protected:
    ~RunHandler() = default;
};

enum class RunEnd
{
    finished,  // status 0: every module got its line
    stopped,   // `stop` ended it before that
    failed,    // `error` says why
};

// Runs plugin_scan_all with `options` until it has ended (and been
// reaped), handing its lines to `handler`. A stop asked for on `stop`
// sends it SIGTERM, and SIGKILL 10 s later. A line that is not a result or
// an event fails the run, and so does a status other than 0; the program
// is then ended as for a stop. Throws client::Error where the program
// cannot be run, or what a handler threw (after killing the program).
RunEnd run_scan_all(const Options& options, RunHandler& handler, StopSignal& stop, std::string& error);

}  // namespace client
