// SPDX-License-Identifier: GPL-3.0-or-later
#include <vst3_gui/detach_editor_view.h>

#include "io/thread_exit.h"

#include <cstdio>
#include <exception>

namespace {

using ViewPtr = Steinberg::IPtr<Steinberg::IPlugView>;

// Empties a handle's view in one atomic exchange, so that of two callers that
// race on one handle exactly one gets the view. IPtr keeps its pointer
// protected; a member pointer formed in a derived class reaches it.
struct ViewSlot : ViewPtr
{
    static Steinberg::IPlugView* take(ViewPtr& view) noexcept
    {
        Steinberg::IPlugView** slot = &(view.*(&ViewSlot::ptr));
        return __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);
    }
};

}  // namespace

void detach_editor_view(Vst3GuiHandle* handle) noexcept
{
    if (handle == nullptr)
        return;
    // Taking the reference empties the handle first, so a plug-in that reaches
    // the handle again from removed() finds no view; it is released at scope
    // end.
    ViewPtr view = Steinberg::owned(ViewSlot::take(handle->view));
    if (!view)
        return;
    try {
        view->setFrame(nullptr);
        view->removed();
    } catch (...) {
        if (io::is_thread_exit())
            std::terminate();  // the plug-in ended this thread, whose end cannot pass a noexcept function
        std::fputs("vst3_gui: plugin threw while its editor was removed\n", stderr);
    }
}
