// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a program that plugin_scan_all runs for each module tells its
// verdict on a channel of its own (plugin_scan_module does; plugin_scanner
// and a host's own scanner do not, and would take the question for a path).
#pragma once

#include <string>
#include <string_view>

namespace scan_all {

// What plugin_scan_module answers to --verdict-protocol.
inline constexpr std::string_view kScannerProtocolAnswer = "plugin_scan_module verdict 1\n";

enum class ProtocolAnswer
{
    speaks,      // it answered as asked
    silent,      // it did not: a scanner without the channel
    not_run,     // it could not be started (the first scan will say why)
};

// Asks `program --verdict-protocol`, once, with no module involved: in the
// folder /, so that no bundle of that name can be picked up, stdin and
// stderr on /dev/null. It speaks when it writes exactly `answer` on stdout
// and exits with 0, within a few seconds (else it is killed).
ProtocolAnswer ask_verdict_protocol(const std::string& program, std::string_view answer);

}  // namespace scan_all
