// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlib/uid_text.h"

namespace vst3_gui {

// Looks up two digits for each byte, high half first, in a string sized beforehand.
std::string uid_text(const Steinberg::TUID& id)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * sizeof(Steinberg::TUID), '\0');
    for (size_t i = 0; i < sizeof(Steinberg::TUID); ++i) {
        // Unsigned, so that 0xA0 shifts to index 10 and not to a negative one.
        const auto byte = static_cast<unsigned char>(id[i]);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace vst3_gui
