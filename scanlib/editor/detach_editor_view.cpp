#include "detach_editor_view.h"

#include <cstdio>

namespace Steinberg {
// Not among the SDK's core ids; the one definition for this library.
DEF_CLASS_IID (IPlugView)
}  // namespace Steinberg

void detach_editor_view(Vst3GuiHandle* handle) noexcept
{
    if (handle == nullptr || !handle->view)
        return;
    // Taking the reference empties the handle first, so a plug-in that reaches
    // the handle again from removed() finds no view; it is released at scope
    // end. take() rather than a move: the SDK's IPtr has no move constructor
    // where it does not detect a C++11 library (clang with libstdc++), and a
    // copy would leave the handle set.
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(handle->view.take());
    try {
        view->setFrame(nullptr);
        view->removed();
    } catch (...) {
        std::fputs("vst3_gui: plugin threw while its editor was removed\n", stderr);
    }
}
