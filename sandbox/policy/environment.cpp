// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/policy/environment.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sandbox {

namespace {

// Builds the contained program's environment by copying entries whose names are on fixed lists,
// then adding folder variables derived from the private root. Both public functions walk a
// null-terminated array and share the name matching, so the sanitizer variables that are passed on
// are the same ones searched for suppression files. No state is kept between calls.
constexpr std::string_view kPassed[] = {"PATH", "LANG", "LANGUAGE", "TZ", "USER", "LOGNAME"};
constexpr std::string_view kPassedPrefix = "LC_";
constexpr std::string_view kSanitizerOptions[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "MSAN_OPTIONS",
                                                  "TSAN_OPTIONS"};
constexpr const char* kDefaultPath = "PATH=/usr/local/bin:/usr/bin:/bin";

std::string_view name_of(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

bool is_sanitizer_options(std::string_view name)
{
    for (std::string_view known : kSanitizerOptions)
        if (name == known)
            return true;
    return false;
}

bool is_passed(std::string_view name)
{
    for (std::string_view known : kPassed)
        if (name == known)
            return true;
    // A name shorter than the prefix compares unequal: "LC" fails here, while "LC_ALL" passes.
    return name.compare(0, kPassedPrefix.size(), kPassedPrefix) == 0 || is_sanitizer_options(name);
}

}  // namespace

std::vector<std::string> allowed_environment(char** environ, const std::string& private_root)
{
    std::vector<std::string> passed;
    bool has_path = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view name = name_of(*entry);
        // Without a '=', name_of returns the whole entry, so equal lengths mean a malformed entry,
        // which is dropped.
        if (name.size() == std::strlen(*entry) || !is_passed(name))
            continue;
        has_path = has_path || name == "PATH";
        passed.emplace_back(*entry);
    }
    // An empty "PATH=" counts as present and is kept; the default is added only where no PATH
    // entry exists.
    if (!has_path)
        passed.emplace_back(kDefaultPath);
    if (private_root.empty())
        return passed;
    const std::string home = private_root + kPrivateHome;
    // None of the names added from here on can pass is_passed, so they never duplicate an entry
    // copied from the caller.
    passed.push_back("HOME=" + home);
    passed.push_back("TMPDIR=" + private_root + kPrivateTemporary);
    passed.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    passed.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    passed.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    passed.push_back("XDG_STATE_HOME=" + home + "/.local/state");
    passed.push_back("XDG_RUNTIME_DIR=" + private_root + kPrivateRuntime);
    return passed;
}

std::vector<std::string> sanitizer_files(char** environ)
{
    constexpr std::string_view kKey = "suppressions=";
    std::vector<std::string> files;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (!is_sanitizer_options(name_of(text)))
            continue;
        // name=key=value:key=value...
        std::string_view options = text.substr(text.find('=') + 1);
        while (!options.empty()) {
            const std::string_view option = options.substr(0, options.find(':'));
            if (option.compare(0, kKey.size(), kKey) == 0 && option.size() > kKey.size())
                files.emplace_back(option.substr(kKey.size()));
            // Skips the option and its ':'. The last option has none, so min stops at the end:
            // with "a=1:suppressions=/s", 4 characters go first, then 15 rather than 16.
            options.remove_prefix(std::min(options.size(), option.size() + 1));
        }
    }
    return files;
}

}  // namespace sandbox
