// SPDX-License-Identifier: GPL-3.0-or-later
// The environment of the scanned program: what a plug-in needs to find its
// way (locale, PATH, time zone, the user's name, sanitizer options) and the
// private folders as HOME, TMPDIR and the XDG folders. Nothing else passes:
// no tokens, agent or bus sockets, display, or loader variables.
#pragma once

#include "sandbox/policy/private_folder.h"

#include <string>
#include <vector>

namespace sandbox {

// NAME=value entries for execve, from `environ` and the private folder at
// `private_root` (none of its variables where that is empty).
std::vector<std::string> allowed_environment(char** environ, const std::string& private_root);

// The files that the sanitizer options among `environ` name
// (suppressions=...), which the sanitizer run-time reads.
std::vector<std::string> sanitizer_files(char** environ);

}  // namespace sandbox
