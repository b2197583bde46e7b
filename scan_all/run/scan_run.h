// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one scanner child per module, a few at a time, from one poll loop:
// their pipes, their ends, their deadlines, the termination signals and the
// output all are events of that loop, on one thread. The lines of scans that
// end close together are handed on together, so that they can be kept at
// once.
#pragma once

#include "scan_all/moduleinfo/module_info_mode.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scan_all {

class Containment;
class OrderedOutput;
class Progress;
struct ModuleLine;

struct RunSettings
{
    std::string scanner;                // path of the program run for each module (plugin_scan_module)
    bool scanner_verdicts = false;      // it tells its verdict on a channel (--verdict-fd)
    bool scanner_named = false;         // --scanner or --probe named one: it is handed paths where nothing is too
    std::string probe;                  // --describe: the plugin_probe run instead; empty: none
    bool probe_verdicts = false;        // it tells its stages and verdict on a channel
    bool probe_parameters = false;      // it is run with --parameters
    std::string checker;                // --check: the plugin_check run after each scan that found audio classes
    std::chrono::milliseconds check_timeout{0};  // per run of the checker
    int jobs = 1;                       // children at a time
    std::chrono::milliseconds timeout;  // per module, from the start of its first child
    ModuleInfoMode moduleinfo = ModuleInfoMode::off;
    Containment* containment = nullptr;  // how scans are started; none: directly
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
    std::string error;   // output_failed, spawn_failed, poll_failed: what failed, a few words
    std::string module;  // spawn_failed: the module it was started for
    std::optional<std::string> unfinished_line;  // not finished: why the line in progress could not be completed
};

// Told of each module's line as it is made (from a scan that ended, from a
// moduleinfo.json, or for a path that is not scanned): module `index`, its
// line and how long its scan ran; gives the text to place in the output.
using ScanFinished =
    std::function<std::string(std::size_t index, const ModuleLine& line, std::chrono::microseconds took)>;

// Told once per pass of the loop, after `finished` made the lines of every
// scan that ended in it and before they are placed into the output (so that
// what these lines stand for can be kept together, before any is printed).
using LinesMade = std::function<void()>;

// Scans the modules whose indices `start_order` lists, in that order, and
// places what `finished` makes of each into `output`, after `made`; the
// other lines must be placed already. The termination signals (signals.h)
// end the run; they stay blocked after it returns. On every return, finished or not,
// every child and every process that a child left behind has been killed
// and reaped.
RunEnd run_scans(const RunSettings& settings, const std::vector<std::string>& modules,
                 const std::vector<std::size_t>& start_order, OrderedOutput& output, Progress& progress,
                 const ScanFinished& finished, const LinesMade& made);

}  // namespace scan_all
