// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (a module's path) as a terminal may be given it.
#pragma once

#include <string>
#include <string_view>

namespace textlib {

// `text` as UTF-8 (lossy), with each control character written as an
// escape in uppercase hexadecimal: C0 and DEL as \xHH, the C1 controls
// (U+0080 to U+009F, CSI and OSC among them) as \u00HH, and "\" as "\\", so
// that it cannot move the cursor, clear the screen or set the title, and an
// escape in the text cannot pass for one of ours.
std::string terminal_text(std::string_view text);

}  // namespace textlib
