#include "detach_editor_view.h"

#include <cstdio>
#include <utility>

namespace Steinberg {
// Not among the SDK's core ids; the one definition for this library.
DEF_CLASS_IID (IPlugView)
}  // namespace Steinberg

void detach_editor_view(Vst3GuiHandle* handle) noexcept
{
    if (handle == nullptr || !handle->view)
        return;
    // Moving empties the handle first, so a plug-in that reaches the handle
    // again from removed() finds no view; the reference is released at scope end.
    Steinberg::IPtr<Steinberg::IPlugView> view = std::move(handle->view);
    try {
        view->setFrame(nullptr);
        view->removed();
    } catch (...) {
        std::fputs("vst3_gui: plugin threw while its editor was removed\n", stderr);
    }
}
