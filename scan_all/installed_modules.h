// The installed module bundles, from the scanning library's listing (which
// loads no module code).
#pragma once

#include <string>
#include <vector>

namespace scan_all {

// The paths in the library's search order; empty when none are found or the
// search failed.
std::vector<std::string> installed_module_paths();

}  // namespace scan_all
