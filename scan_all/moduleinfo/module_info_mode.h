// SPDX-License-Identifier: GPL-3.0-or-later
// What a run does with the modules' moduleinfo.json (--moduleinfo).
#pragma once

namespace scan_all {

enum class ModuleInfoMode
{
    off,     // the files are not looked at
    check,   // each scanned line says whether the module's file matches
    prefer,  // a module whose file can stand for it is not loaded
};

}  // namespace scan_all
