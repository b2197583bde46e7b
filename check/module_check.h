// SPDX-License-Identifier: GPL-3.0-or-later
// A module's audio classes checked: what plugin_check reports, and how it
// goes through them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plugin_scanner {
class VerdictChannel;
}

namespace check {

struct CheckResult
{
    std::string name;
    std::string result;  // "pass", "fail" or "skip"
    std::string detail;
};

struct Cost
{
    double sample_rate = 0;
    int block_size = 0;
    int blocks = 0;
    double median_realtime_factor = 0;  // CPU time of a block over the time it plays
    double max_realtime_factor = 0;
};

struct Realtime
{
    int blocks = 0;
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t mutex_locks = 0;
};

struct ClassReport
{
    std::string uid;
    std::string name;
    std::string vendor;
    std::vector<std::string> subcategories;
    std::optional<std::string> instance_error;  // why no instance could be made
    std::vector<CheckResult> checks;
    std::optional<Cost> cost;  // none: skipped, or the class could not process
    std::optional<Realtime> realtime;
};

struct ModuleReport
{
    std::string path;  // valid UTF-8
    std::vector<ClassReport> classes;
    int diagnostic_error = 0;  // errno of a line that could not be written to stderr; 0: none
    int32_t reason = 0;        // VST3_GUI_REASON_NONE when loaded, else why the module could not be
};

// "UID:CHECK" pairs not to run (UID as the report has it).
using SkipList = std::set<std::string>;

// Loads the module at `path` through the scanner's loader (its failures and
// lines on stderr), and checks every audio class, in factory order: an
// instance made as plugin_probe makes it (its steps told on `channel` as the
// probe tells them), then "stage <UID> <check>" before each check and the
// cost, and "stage <UID> done". Releases the module.
ModuleReport check_module(const std::string& path, const SkipList& skipped,
                          const plugin_scanner::VerdictChannel& channel);

// The report as one JSON line, without its newline.
std::string report_line(const ModuleReport& report);

}  // namespace check
