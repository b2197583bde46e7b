// One line of the JSON Lines output: the outcome of one module.
#pragma once

#include "scan_outcome.h"

#include <string>
#include <string_view>

namespace scan_all {

// {"path":…,"status":…,"plugins":…,"exit":…,"signal":…,"diagnostics":…} and
// "\n". `path` is shown as UTF-8 (lossy); `plugins` is copied as it stands.
std::string result_line(std::string_view path, const ScanOutcome& outcome);

}  // namespace scan_all
