// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner_location.h"

#include <climits>
#include <unistd.h>

namespace scan_all {

std::string default_scanner_path()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path silently, so a result that fills the buffer may be incomplete and
    // counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // Keeps the slash: "/opt/a/scan" becomes "/opt/a/", then "/opt/a/plugin_scanner".
    path.resize(slash + 1);
    return path + "plugin_scanner";
}

}  // namespace scan_all
