// SPDX-License-Identifier: GPL-3.0-or-later
#include <vst3_gui/vst3_gui.h>

// Hands the library's VST3_GUI_VERSION text to callers through C linkage.
extern "C" const char* vst3_gui_version(void)
{
    return VST3_GUI_VERSION;
}
