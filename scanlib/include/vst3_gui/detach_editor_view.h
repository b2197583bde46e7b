// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host's handle of one open editor, and the call that takes the
// plug-in's editor view out of its window.
//
// The header needs the VST 3 SDK's interface headers (pluginterfaces/, SDK
// 3.7.10) on the include path; the host brings its own copy and compiles the
// interface ids it uses (funknown.cpp, coreiids.cpp, commoniids.cpp). The
// library defines none of the SDK's symbols.
#pragma once

#include <vst3_gui/vst3_gui.h>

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
// stderr and not passed on; a throw from the view's release, or a
// pthread_exit in any of the three, ends the process (std::terminate).
//
// Threads: the view is taken out of the handle in one atomic exchange, so of
// two calls on one handle at the same time exactly one reaches the view.
// Setting `view` while another thread detaches it is a race of the host's.
VST3_GUI_API void detach_editor_view(Vst3GuiHandle* handle) noexcept;
