// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/failure_reason.h"

#include "exit_status/exit_status.h"
#include "module_process/verdict_channel.h"

namespace scan_all {
namespace {

// Turns the three sources of a failure, the way the child ended, the library's lines on stderr and
// a verdict word, into the fixed reason words. Each function works alone and keeps no state.
bool ends_with(std::string_view text, std::string_view end) noexcept
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The reason of one "vst3_gui_scan_module: skip 'path': why" line, from the
// end of its first line, where the SDK's wording stands.
std::string_view skip_reason(std::string_view line) noexcept
{
    if (ends_with(line, " is not a module directory."))
        return "not-a-bundle";
    if (ends_with(line, ": dlopen failed."))
        return "load-failed";
    // The name of the missing function stands between the two fixed parts, so the line is matched
    // on both instead of on one ending.
    if (ends_with(line, " function") && line.find(": The shared library does not export the required '")
                                            != std::string_view::npos)
        return "no-entry-point";
    if (ends_with(line, ": Calling 'ModuleEntry' failed"))
        return "entry-failed";
    if (ends_with(line, ": Calling 'GetPluginFactory' returned nullptr"))
        return "no-factory";
    return reason::kNotLoaded;
}

}  // namespace

std::string_view end_reason(const ChildEnd& end) noexcept
{
    // The order decides: a child killed for its time limit has a signal as well, and must still be
    // told as time-limit.
    if (end.timed_out)
        return reason::kTimeLimit;
    if (end.signal)
        return reason::kSignal;
    if (end.exit_status == plugin_scanner::kExitModuleExited)
        return reason::kExitCalled;
    if (end.exit_status != 0)
        return reason::kScannerError;
    return {};
}

std::string_view library_reason(std::string_view err) noexcept
{
    constexpr std::string_view kSkip = "vst3_gui_scan_module: skip '";
    constexpr std::string_view kException = "vst3_gui_scan_module: exception for '";
    constexpr std::string_view kUnknown = "vst3_gui_scan_module: unknown exception for '";
    constexpr std::string_view kLibrary = "vst3_gui_scan_module:";
    std::string_view reason;
    for (std::size_t start = 0; start < err.size();) {
        // A last line without a newline ends at the size of the text; start then becomes size + 1
        // and the loop stops.
        const std::size_t end = std::min(err.find('\n', start), err.size());
        const std::string_view line = err.substr(start, end - start);
        if (line.substr(0, kSkip.size()) == kSkip)
            return skip_reason(line);
        if (line.substr(0, kException.size()) == kException || line.substr(0, kUnknown.size()) == kUnknown)
            return "exception";
        // Tested last, since the three longer prefixes begin with this one too. It only notes the
        // reason and reads on, so a skip line further down still wins over a general line above
        // it.
        if (line.substr(0, kLibrary.size()) == kLibrary)
            reason = reason::kNotLoaded;
        start = end + 1;
    }
    return reason;
}

std::string_view verdict_reason(std::string_view word) noexcept
{
    for (const plugin_scanner::ReasonWord& known : plugin_scanner::kReasonWords) {
        // Hands back the table's word, not the argument, so the result does not hang on the
        // caller's buffer.
        if (word == known.word)
            return known.word;
    }
    return reason::kNotLoaded;
}

}  // namespace scan_all
