// SPDX-License-Identifier: GPL-3.0-or-later
// A second, independently written UTF-8 decoder, against which the fuzz
// targets check the front end's conversion. Where the front end walks the
// Unicode Standard's table of well-formed byte sequences, this one decodes
// the code point and checks it against the ranges a sequence of that length
// may encode.
#pragma once

#include <string>
#include <string_view>

namespace utf8_reference {

// Whether `bytes` is well-formed UTF-8.
bool is_well_formed(std::string_view bytes);

// `bytes` with each maximal subpart of an ill-formed sequence replaced by
// U+FFFD, as the Unicode Standard recommends.
std::string replace_ill_formed(std::string_view bytes);

}  // namespace utf8_reference
