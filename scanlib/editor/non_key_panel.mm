// SPDX-License-Identifier: GPL-3.0-or-later
#import "non_key_panel.h"

#include <vst3_gui/detach_editor_view.h>

// References are counted by hand here (retain/release), the only way GCC's
// Objective-C has.
#if defined(__has_feature)
#if __has_feature(objc_arc)
#error "non_key_panel.mm counts references by hand; build it without -fobjc-arc"
#endif
#endif

@implementation NonKeyPanel

@synthesize editorOpen = _editorOpen;
@synthesize parkedByHost = _parkedByHost;
@synthesize vstHandle = _vstHandle;

- (BOOL)canBecomeKeyWindow
{
    return NO;
}

- (void)close
{
    // A panel that is released when closed may be freed inside [super close];
    // it has to live until its handle has been read.
    [self retain];
    [self setEditorOpen:NO];
    [self setParkedByHost:NO];
    [super close];
    void* handle = [self vstHandle];
    if (handle != NULL)
        detach_editor_view(static_cast<Vst3GuiHandle*>(handle));
    [self release];
}

@end
