// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/output/problems.h"

#include "scan_all/result/failure_reason.h"

#include <algorithm>
#include <optional>

namespace scan_all {
namespace {

// The lines that name a module's failure: plugin_scan_all's for a path it
// did not scan (paths/module_paths.h), and the library's (vst3_gui.h).
constexpr std::string_view kNotScanned = "plugin_scan_all: not scanned: ";
constexpr std::string_view kSkip = "vst3_gui_scan_module: skip '";
constexpr std::string_view kException = "vst3_gui_scan_module: exception for '";
// The words of a skip line after which the loader's own line follows.
constexpr std::string_view kLoadFailed = "dlopen failed.";

bool starts_with(std::string_view text, std::string_view start) noexcept
{
    return text.substr(0, start.size()) == start;
}

// What a library line that starts with `prefix` says after "<path>': ";
// nothing for another line. The module's own path is looked for first, as a
// path may hold "': " itself.
std::optional<std::string_view> after_path(std::string_view line, std::string_view prefix,
                                           std::string_view path) noexcept
{
    constexpr std::string_view kEnd = "': ";
    if (!starts_with(line, prefix))
        return std::nullopt;
    const std::string_view rest = line.substr(prefix.size());
    if (starts_with(rest, path) && starts_with(rest.substr(path.size()), kEnd))
        return rest.substr(path.size() + kEnd.size());
    const std::size_t end = rest.find(kEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    return rest.substr(end + kEnd.size());
}

// The loader's line without the module's binary that starts it
// ("<bundle>/Contents/<machine>/<name>.so: file too short"); a line that
// starts otherwise (a dependency that cannot be opened) is kept whole.
std::string_view loader_words(std::string_view line, std::string_view path) noexcept
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || !starts_with(line, path) || line.substr(path.size(), 1) != "/")
        return line;
    const std::size_t colon = line.find(": ", path.size());
    return colon == std::string_view::npos ? line : line.substr(colon + 2);
}

// The words of the first line of `diagnostics` that names the failure;
// nothing when none does.
std::optional<std::string_view> failure_words(std::string_view path, std::string_view diagnostics) noexcept
{
    for (std::size_t start = 0; start < diagnostics.size();) {
        const std::size_t end = std::min(diagnostics.find('\n', start), diagnostics.size());
        const std::string_view line = diagnostics.substr(start, end - start);
        start = end + 1;
        if (starts_with(line, kNotScanned))
            return line.substr(kNotScanned.size());
        if (const std::optional<std::string_view> words = after_path(line, kException, path))
            return words;
        std::optional<std::string_view> words = after_path(line, kSkip, path);
        if (!words)
            continue;
        // "<path> is not a module directory."
        if (!path.empty() && starts_with(*words, path) && words->substr(path.size(), 1) == " ")
            words = words->substr(path.size() + 1);
        if (*words != kLoadFailed)
            return words;
        // dlerror()'s line comes next.
        const std::size_t next_end = std::min(diagnostics.find('\n', start), diagnostics.size());
        if (start >= diagnostics.size() || next_end == start)
            return std::nullopt;
        return loader_words(diagnostics.substr(start, next_end - start), path);
    }
    return std::nullopt;
}

}  // namespace

std::string problem_detail(std::string_view path, std::string_view signal, std::string_view diagnostics,
                           std::string_view reason_word)
{
    if (reason_word == reason::kSignal)
        return std::string(signal.empty() ? reason_word : signal);
    // How the scanner ended decides these, not what it (or module code) wrote.
    for (const std::string_view judged :
         {reason::kTimeLimit, reason::kExitCalled, reason::kScannerError, reason::kBadReport, reason::kNoVerdict}) {
        if (reason_word == judged)
            return std::string(reason_word);
    }
    const std::optional<std::string_view> words = failure_words(path, diagnostics);
    return std::string(words && !words->empty() ? *words : reason_word);
}

}  // namespace scan_all
