// SPDX-License-Identifier: GPL-3.0-or-later
//
// An editor host's use of vst3_gui: it puts a view of its own into a
// Vst3GuiHandle, detaches it with detach_editor_view and checks that the view
// was told once (setFrame(nullptr), removed()) and released once; a second
// detach does nothing. Where the panel library is there, it also shows the
// view's handle in a NonKeyPanel and closes the panel (panel.mm).
//
// Prints one line per check; exit status 0 when all passed, 1 otherwise.
#include <vst3_gui/vst3_gui.h>
#include <vst3_gui/detach_editor_view.h>

#include "view.h"

#include <cstdio>
#include <cstring>

#ifdef EDITOR_HOST_WITH_PANEL
// panel.mm: opens a NonKeyPanel holding the handle and closes it.
bool close_panel_with(Vst3GuiHandle* handle);
#endif

bool detached_once(const char* what, const CountingView& view, bool handle_empty)
{
    const bool ok = view.frames_cleared == 1 && view.removals == 1 && view.releases == 1 && view.references == 0
                    && handle_empty;
    std::printf("%s: %s (setFrame(nullptr) %d, removed %d, release %d, references %d, handle %s)\n", what,
                ok ? "ok" : "FAILED", view.frames_cleared, view.removals, view.releases, view.references,
                handle_empty ? "empty" : "set");
    return ok;
}

int main()
{
    bool ok = std::strcmp(vst3_gui_version(), VST3_GUI_VERSION) == 0;
    std::printf("library %s, header %s: %s\n", vst3_gui_version(), VST3_GUI_VERSION, ok ? "ok" : "FAILED");

    {
        CountingView view;
        Vst3GuiHandle handle;
        handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);  // the handle's reference
        detach_editor_view(&handle);
        detach_editor_view(&handle);  // finds no view
        ok &= detached_once("detach_editor_view", view, !handle.view);
    }
#ifdef EDITOR_HOST_WITH_PANEL
    {
        CountingView view;
        Vst3GuiHandle handle;
        handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
        const bool closed = close_panel_with(&handle);
        ok &= closed && detached_once("NonKeyPanel close", view, !handle.view);
    }
#endif
    if (std::fflush(stdout) != 0)
        return 1;
    return ok ? 0 : 1;
}
