// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host's handle of one open editor, and the call that takes the
// plug-in's editor view out of its window.
#pragma once

#include "vst3_gui/vst3_gui.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

struct Vst3GuiHandle
{
    // The plug-in's editor view; null while none is attached. Holds one
    // reference to the view while set.
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

// Empties the handle's view, tells the view that its frame and window are
// gone (setFrame(nullptr), then removed()) and gives back the handle's
// reference. A null handle or a handle without a view is left alone, so a
// second call does nothing. A throw from setFrame or removed is reported on
// stderr and not passed on; a throw from the view's release ends the process.
VST3_GUI_API void detach_editor_view(Vst3GuiHandle* handle) noexcept;
