// SPDX-License-Identifier: GPL-3.0-or-later
// plugin_check's command line.
#pragma once

#include "check/module_check.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace check {

// A command line that cannot be used; its text is the line to say.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Options
{
    enum class Action
    {
        check,
        help,
        version,
    };
    Action action = Action::check;
    std::optional<std::string> verdict_fd;  // as given, for VerdictChannel::open
    SkipList skipped;
    std::string path;
};

// Reads argv[1..argc): options before the path, "--" ends them. Throws
// UsageError.
Options parse_options(int argc, const char* const* argv);

// "usage: plugin_check ...", without a newline.
std::string_view usage_line();

// What --help prints.
std::string help_text();

}  // namespace check
