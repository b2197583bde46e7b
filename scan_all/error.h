// SPDX-License-Identifier: GPL-3.0-or-later
// A failure of plugin_scan_all's own work: the message is one line, without the program's name.
#pragma once
#include <stdexcept>
#include <string>
namespace scan_all {
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};
}  // namespace scan_all
