// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/with_path.h"

#include <stdexcept>

namespace test_support {

// Checks the whole path first, then fills in the placeholders from left to right.
std::string with_path(std::string text, const std::string& path)
{
    for (const unsigned char c : path) {
        if (c == '"' || c == '\\' || c < 0x20)
            throw std::invalid_argument("path needs JSON escaping: " + path);
    }
    const std::string placeholder = "@PATH@";
    // Searching resumes after the inserted path, so a path that itself contains the placeholder is
    // not expanded again.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + path.size()))
        text.replace(at, placeholder.size(), path);
    return text;
}

}  // namespace test_support
