// SPDX-License-Identifier: GPL-3.0-or-later
// The status of one module's scan, and its name in the output.
#pragma once

#include <string_view>

namespace scan_all {

enum class ScanStatus
{
    ok,                // the scanner reported at least one audio class
    no_audio_classes,  // the module loaded and offers none
    failed,            // no verdict or no usable report, or the module could not be loaded
    crashed,           // the scanner was ended by a signal that was not ours
    timeout,           // the scanner ran past its time limit and was killed
};

std::string_view status_name(ScanStatus status) noexcept;

}  // namespace scan_all
