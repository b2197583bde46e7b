// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the lossy UTF-8 conversion: for any bytes, the result is
// well-formed UTF-8, equals what the reference decoder makes of the bytes,
// converts to itself again, and leaves well-formed input unchanged.
#include "text/utf8.h"
#include "tests/fuzz/utf8_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "utf8_lossy_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string converted = textlib::to_utf8_lossy(bytes);

    require(utf8_reference::is_well_formed(converted), "the result is not well-formed UTF-8");
    require(converted == utf8_reference::replace_ill_formed(bytes),
            "the result differs from the reference's maximal-subpart replacement");
    require(textlib::to_utf8_lossy(converted) == converted, "converting the result changes it");

    const bool well_formed = utf8_reference::is_well_formed(bytes);
    require(textlib::is_valid_utf8(bytes) == well_formed, "is_valid_utf8 disagrees with the reference");
    require(!well_formed || converted == bytes, "well-formed input was changed");
    require(textlib::is_valid_utf8(converted), "is_valid_utf8 rejects the result");
    return 0;
}
