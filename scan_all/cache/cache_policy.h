// SPDX-License-Identifier: GPL-3.0-or-later
// When a kept result answers for a module, and what a new one carries on.
#pragma once

#include "scan_all/cache/rescan_mode.h"
#include "scan_all/cache/scan_cache.h"
#include "scan_all/moduleinfo/module_info_mode.h"

#include <string>
#include <string_view>
#include <vector>

namespace scan_all {

// The kind of line that a run makes, as its entries keep it: "plain" or
// "described" (--describe; "described parameters" with --parameters), with
// " moduleinfo check" or " moduleinfo prefer" after it for --moduleinfo.
// Each kind has an entry of its own for a module, and is part of its key:
// a run answers only from those of its kind, and keeps the others.
std::string line_kind(bool described, ModuleInfoMode moduleinfo, bool parameters = false);

// The sandbox setting of a run, as its entries keep it: empty where its
// scans are to run outside the scan sandbox (--no-sandbox, or the kernel
// offers no Landlock); else "sandbox" and each path that `reads` grants
// (--sandbox-read, canonical and sorted), a NUL before each.
std::string sandbox_setting(bool sandboxed, const std::vector<std::string>& reads);

// The "description_end" of a described line before its "cached" member;
// empty for a plain line. The member comes after the probe's object, and
// what follows it holds no unescaped quote: its last occurrence is the one.
std::string_view description_end_of(std::string_view open_object) noexcept;

// Whether a result failed, and is scanned again with --rescan-failed: its
// status is neither ok nor no-audio-classes, or the probe did not describe
// the module (a description_end other than "described" and "not-loaded":
// "failed", "crashed", "timeout" and any word added later), whatever the
// plain scan that made the line then gave.
bool is_failure(ScanStatus status, std::string_view description_end) noexcept;

// Whether a result ran past its time limit: the scan, or the probe.
bool timed_out(ScanStatus status, std::string_view description_end) noexcept;

// Whether a new result is to answer only runs of the sandbox setting it was
// made under: a failure (failed, crashed, timeout), a result that the
// sandbox refused calls, and every described one (the probe instantiates
// the classes, which may go otherwise in the sandbox without a word): a
// module that differs in the sandbox, or with other paths granted, is
// scanned again when that changes. The other results answer any run.
bool answers_own_setting_only(ScanStatus status, bool refused, bool described) noexcept;

// Whether `entry` answers for a module whose key now is `key`, in a run
// of sandbox setting `setting`: the entry is sound, its key is that key, the
// mode lets it, it is not a first time-out (often the machine's load, so
// tried once more), and it answers this setting. The entry is of the run's
// kind of line (the run reads no other).
bool entry_answers(const CacheEntry& entry, std::string_view key, RescanMode mode, std::string_view setting) noexcept;

// The time-outs in a row to keep with a new result, which ran past its
// time limit (`timed_out_now`, as timed_out() says) or not: a time-out
// under the key of the entry kept so far (null: none) counts on from it.
int timeouts_in_a_row(const CacheEntry* kept, std::string_view key, bool timed_out_now) noexcept;

}  // namespace scan_all
