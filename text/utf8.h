// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 checks and lossy conversion of byte strings.
#pragma once

#include <string>
#include <string_view>

namespace textlib {

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` as valid UTF-8: well-formed sequences are copied unchanged and each
// maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace textlib
