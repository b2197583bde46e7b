// Runs one scanner child per module, a few at a time, from one poll loop:
// their pipes, their ends, their deadlines, the termination signals and the
// output all are events of that loop. No threads.
#pragma once

#include "module_info_mode.h"
#include "ordered_output.h"
#include "progress.h"

#include <chrono>
#include <string>
#include <vector>

namespace scan_all {

struct RunSettings
{
    std::string scanner;                // path of the plugin_scanner to run
    int jobs = 1;                       // children at a time
    std::chrono::milliseconds timeout;  // per child, from its start
    ModuleInfoMode moduleinfo = ModuleInfoMode::off;
};

struct RunEnd
{
    enum class Kind
    {
        finished,       // every module has its line written
        interrupted,    // a termination signal came in
        output_failed,  // writing the output failed
        spawn_failed,   // the scanner could not be started
        poll_failed,    // the loop itself failed
    };
    Kind kind = Kind::finished;
    int signal = 0;      // interrupted: the signal
    int error = 0;       // output_failed, spawn_failed, poll_failed: the errno value
    std::string module;  // spawn_failed: the module it was started for
    int unfinished_line_error = 0;  // not finished: why the line in progress could not be completed
};

// Scans `modules` and places one line per module into `output`. The
// termination signals (termination_signals.h) end the run; they stay blocked
// after it returns. On
// every return, finished or not, every child and every process that a child
// left behind has been killed and reaped.
RunEnd run_scans(const RunSettings& settings, const std::vector<std::string>& modules, OrderedOutput& output,
                 Progress& progress);

}  // namespace scan_all
