// SPDX-License-Identifier: GPL-3.0-or-later
// What became of one module's scan, and how a finished child is judged.
#pragma once

#include "scan_all/process/child_end.h"
#include "scan_all/result/scan_status.h"
#include "scan_all/result/verdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// What --describe adds to a module's line, after the --moduleinfo members:
// "description", the probe's object (or null), and "description_end", how
// the probe ended; "description_diagnostics", the probe's stderr, where the
// line is a plain scan's.
struct DescriptionMembers
{
    std::string description = "null";  // JSON as it stands
    std::string_view end;               // a word of describe/probe_judgement.h
    std::optional<std::string> diagnostics;
    std::size_t culprits = 0;  // "description_culprits" where not 0: classes that ended a probe of the module
};

// --describe: an audio class in which a probe of the module ended
// abnormally, so that the next probe skips it; its audio_error says how.
struct ProbeCulprit
{
    std::string uid;          // 32 uppercase hexadecimal digits
    std::string audio_error;  // "initialize: ended by signal SIGSEGV"
    bool timed_out = false;   // the probe ran past its time limit in it
};

// What --check adds to a module's line, last before "cached": "check", the
// checker's object (or null), and "check_end", how the checker ended (a word
// of check/check_judgement.h).
struct CheckMembers
{
    std::string check = "null";  // JSON as it stands
    std::string_view end;
};

// --check: a check of an audio class in which a run of the checker ended
// abnormally, so that the next run skips it; `detail` says how, and is the
// check's detail in the line.
struct CheckCulprit
{
    std::string uid;        // 32 uppercase hexadecimal digits
    std::string check;      // "block-sizes"
    std::string detail;     // "ended by signal SIGSEGV"
    bool timed_out = false;  // the checker ran past its time limit in it
};

// One kind of call that the scan sandbox's filter refused a scan, as
// plugin_sandbox names it, and how many times ("sandbox_refused").
struct SandboxRefusal
{
    std::string what;  // "socket(AF_INET, SOCK_STREAM)", "keyctl"; "other kinds" for the calls counted together
    std::uint64_t times = 1;

    bool operator==(const SandboxRefusal& other) const { return what == other.what && times == other.times; }
};

struct ScanOutcome
{
    ScanStatus status = ScanStatus::failed;
    std::string plugins = "[]";      // the scanner's report array, verbatim when ok
    std::size_t audio_classes = 0;   // its elements
    ChildEnd end;
    std::string diagnostics;         // the child's stderr, valid UTF-8
    std::string_view reason;         // failed, crashed, timeout: one word (failure_reason.h)
    std::optional<DescriptionMembers> description;  // with --describe
    std::optional<ProbeCulprit> culprit;  // --describe: the class in which the probe ended abnormally
    std::optional<CheckMembers> check;    // with --check
    std::optional<CheckCulprit> check_culprit;  // --check: the check in which the checker ended abnormally
    bool sandboxed = false;          // the whole scan sandbox's policy held for the scan (and the probe's)
    std::vector<SandboxRefusal> sandbox_refused;  // in the order first refused (the probe's first)
};

// What a finished child left: how it ended and what it wrote.
struct ChildOutput
{
    ChildEnd end;
    std::string out;                 // its stdout, as far as kept
    bool stdout_complete = true;     // false when more was written than kept
    std::string err;                 // its stderr, and where it was cut
    std::optional<Verdict> verdict;  // what it told on its verdict channel; unset: it was given none
};

// Judges a finished scanner of `path`. A timeout, a signal and an exit
// status other than 0 decide alone. Else, with a verdict channel, the
// verdict does: "failed" gives its reason; "loaded" the report, which must
// pass check_report and hold as many classes as the verdict says
// (bad-report); no usable verdict is no-verdict. Without one, the report
// must pass check_report, and an empty one is `failed` only where a line of
// stderr starts with "vst3_gui_scan_module:" (library_reason), which module
// code can write too. stdout and stderr are never read for the status with
// a channel: stderr is the diagnostics, and an unused report's first bytes
// are added there. The bytes are taken over, so that a line is built
// without another copy.
ScanOutcome judge_scan(std::string_view path, ChildOutput child);

// Adds what the scan sandbox refused the child (sandbox::send_refusal_record's
// lines) after its stderr: to the diagnostics of the line that the outcome
// makes, or to its description's where a plain scan is to make that line;
// and the record's refusals to the outcome's sandbox_refused.
void add_sandbox_refusals(ScanOutcome& outcome, std::string_view refusals);

// The refusals that a refusal record's text names, in its order: each whole
// line "sandbox refused: WHAT" is WHAT once, "... WHAT (N times)" N times,
// and "... N more calls of other kinds" (or "1 more call") "other kinds" N
// times. Other lines (the sandbox's notes) and a line cut short name none.
std::vector<SandboxRefusal> parse_sandbox_refusals(std::string_view text);

// Adds `more` to `into`: a kind that it holds counts on, a new one comes
// after the kinds named and before "other kinds".
void merge_sandbox_refusals(std::vector<SandboxRefusal>& into, const std::vector<SandboxRefusal>& more);

// The outcome of a path that is not handed to the scanner: one that it would
// read as its listing option, or one that names no module to load
// (not_a_module, which is given `refuse_missing`); nothing for a path that
// can be scanned.
std::optional<ScanOutcome> refused_path(std::string_view path, bool refuse_missing = true);

}  // namespace scan_all
