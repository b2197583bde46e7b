// SPDX-License-Identifier: GPL-3.0-or-later
// The window that holds a plug-in's editor: a panel that never takes the
// keyboard focus, and whose closing detaches the editor it holds.
#pragma once

#import <AppKit/AppKit.h>

@interface NonKeyPanel : NSPanel
{
    // Declared here because GCC's Objective-C does not synthesize instance
    // variables.
    BOOL _editorOpen;
    BOOL _parkedByHost;
    void* _vstHandle;
}

// Flags of the editor host; close clears both.
@property (nonatomic, assign) BOOL editorOpen;
@property (nonatomic, assign) BOOL parkedByHost;
// The Vst3GuiHandle of the editor shown in the panel, or null. Not owned:
// the handle must outlive the panel's last close (free it after setting this
// to null, or after closing). A panel released without being closed never
// detaches its editor; the view keeps the handle's reference.
@property (nonatomic, assign) void* vstHandle;

@end
