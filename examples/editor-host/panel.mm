// SPDX-License-Identifier: GPL-3.0-or-later
// The panel half of the editor host: a NonKeyPanel that holds the editor's
// handle, closed twice as a window may be; the first close detaches the view.
#import <vst3_gui/non_key_panel.h>

#include <vst3_gui/detach_editor_view.h>

#include <cstdio>

bool close_panel_with(Vst3GuiHandle* handle)
{
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [NSApplication sharedApplication];
    NonKeyPanel* panel = [[NonKeyPanel alloc] initWithContentRect:NSMakeRect(0, 0, 200, 100)
                                                        styleMask:NSTitledWindowMask
                                                          backing:NSBackingStoreBuffered
                                                            defer:NO];
    [panel setReleasedWhenClosed:NO];
    [panel setVstHandle:handle];
    [panel setEditorOpen:YES];
    [panel orderFront:nil];
    const bool refuses_key = ![panel canBecomeKeyWindow];
    [panel close];
    [panel close];
    const bool flags_cleared = ![panel editorOpen] && ![panel parkedByHost];
    // The handle is the host's: it is cleared before the panel goes, so that
    // nothing reads it afterwards.
    [panel setVstHandle:NULL];
    [panel release];
    [pool release];
    std::printf("NonKeyPanel: %s (never key %s, flags cleared %s)\n", refuses_key && flags_cleared ? "ok" : "FAILED",
                refuses_key ? "yes" : "no", flags_cleared ? "yes" : "no");
    return refuses_key && flags_cleared;
}
