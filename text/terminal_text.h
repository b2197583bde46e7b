// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (a module's path) as a terminal may be given it.
#pragma once

#include <string>
#include <string_view>

namespace textlib {

// `text` as UTF-8 (lossy), with each control character written as an
// escape in uppercase hexadecimal: C0 and DEL as \xHH; as \uHHHH the C1
// controls (U+0080 to U+009F, CSI and OSC among them), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and
// the line and paragraph separators (U+2028, U+2029); and "\" as "\\". So it
// cannot move the cursor, clear the screen, set the title, reorder or break
// the line it is shown in, and an escape in the text cannot pass for one of
// ours.
std::string terminal_text(std::string_view text);

}  // namespace textlib
