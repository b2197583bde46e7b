// SPDX-License-Identifier: GPL-3.0-or-later
// Expected texts written once for any path.
#pragma once

#include <string>

namespace test_support {

// `text` with every "@PATH@" replaced by `path`. The path must need no JSON
// escaping, so that it stands for itself in expected reports and lines.
std::string with_path(std::string text, const std::string& path);

}  // namespace test_support
