// SPDX-License-Identifier: GPL-3.0-or-later
#import "non_key_panel.h"

#include <vst3_gui/detach_editor_view.h>
#include "tests/editor/fake_plug_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

using editor_test::FakePlugView;
using Calls = std::vector<std::string>;

// A panel that notes in a shared log the calls of its flag setters and of its
// vstHandle getter, the state of its flags when it is about to close, and
// when it is freed.
@interface LoggingPanel : NonKeyPanel
{
    Calls* _log;
}
- (void)setLog:(Calls*)log;
@end

@implementation LoggingPanel
- (void)setLog:(Calls*)log
{
    _log = log;
}
- (void)note:(const std::string&)entry
{
    if (_log != NULL)
        _log->push_back(entry);
}
- (void)setEditorOpen:(BOOL)open
{
    [self note:open ? "setEditorOpen:YES" : "setEditorOpen:NO"];
    [super setEditorOpen:open];
}
- (void)setParkedByHost:(BOOL)parked
{
    [self note:parked ? "setParkedByHost:YES" : "setParkedByHost:NO"];
    [super setParkedByHost:parked];
}
- (void*)vstHandle
{
    [self note:"vstHandle"];
    return [super vstHandle];
}
- (void)windowWillClose:(NSNotification*)notification
{
    (void)notification;
    [self note:std::string("will close: editorOpen=") + ([self editorOpen] ? "YES" : "NO") +
               " parkedByHost=" + ([self parkedByHost] ? "YES" : "NO")];
}
- (void)dealloc
{
    [self note:"dealloc"];
    [super dealloc];
}
@end

namespace {

// Whether the X display in DISPLAY can be opened, asked of Xlib itself:
// empty when it can, otherwise why not. libX11 is looked up at run time, as
// GNUstep's X back end brings the library but not its headers.
std::string x_display_failure()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "DISPLAY is not set";
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr)
        return std::string("cannot load libX11: ") + dlerror();
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto open_display = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
    auto close_display = reinterpret_cast<CloseDisplay>(dlsym(xlib, "XCloseDisplay"));
    std::string failure;
    if (open_display == nullptr || close_display == nullptr)
        failure = "libX11 without XOpenDisplay";
    else if (void* display = open_display(nullptr))
        close_display(display);
    else
        failure = std::string("cannot open X display '") + name + "'";
    dlclose(xlib);
    return failure;
}

// Opens the display and makes the application object, once per process.
// Gives the empty string when that worked, otherwise why not. The display is
// probed first because an exception from GNUstep cannot be caught here: GCC's
// Objective-C++ crashes unwinding Objective-C exceptions.
const std::string& window_server_failure()
{
    static const std::string failure = []() -> std::string {
        std::string reason = x_display_failure();
        if (reason.empty())
            [NSApplication sharedApplication];
        return reason;
    }();
    return failure;
}

class NonKeyPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!window_server_failure().empty())
            GTEST_SKIP() << "panel tests need an X display: " << window_server_failure()
                         << " (scripts/with-display.sh starts one where Xvfb is installed)";
        pool_ = [[NSAutoreleasePool alloc] init];
    }
    void TearDown() override { [pool_ release]; }

    // A visible panel of the given class, with both host flags set; the
    // caller owns it.
    template <typename Panel>
    Panel* open_panel(Class panel_class)
    {
        Panel* panel = [[panel_class alloc] initWithContentRect:NSMakeRect(0, 0, 200, 100)
                                                      styleMask:NSTitledWindowMask | NSClosableWindowMask
                                                        backing:NSBackingStoreBuffered
                                                          defer:NO];
        [panel setReleasedWhenClosed:NO];
        [panel setEditorOpen:YES];
        [panel setParkedByHost:YES];
        [panel orderFront:nil];
        return panel;
    }

    NSAutoreleasePool* pool_ = nil;
};

TEST_F(NonKeyPanelTest, NeverBecomesKeyWindow)
{
    NonKeyPanel* panel = open_panel<NonKeyPanel>([NonKeyPanel class]);
    EXPECT_TRUE([panel isVisible]);
    EXPECT_FALSE([panel canBecomeKeyWindow]);
    [panel makeKeyWindow];
    EXPECT_FALSE([panel isKeyWindow]);
    [panel close];
    EXPECT_FALSE([panel canBecomeKeyWindow]);
    [panel release];
}

TEST_F(NonKeyPanelTest, CloseClearsFlagsThenClosesThenDetaches)
{
    Calls log;
    LoggingPanel* panel = open_panel<LoggingPanel>([LoggingPanel class]);
    [panel setLog:&log];
    [[NSNotificationCenter defaultCenter] addObserver:panel
                                             selector:@selector(windowWillClose:)
                                                 name:NSWindowWillCloseNotification
                                               object:panel];
    FakePlugView view;
    Vst3GuiHandle handle;
    handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
    view.calls.clear();
    view.on_set_frame = [&] { log.push_back([panel isVisible] ? "detach: visible" : "detach: closed"); };
    [panel setVstHandle:&handle];

    [panel close];

    EXPECT_EQ(log, (Calls{"setEditorOpen:NO", "setParkedByHost:NO",
                          "will close: editorOpen=NO parkedByHost=NO", "vstHandle", "detach: closed"}));
    EXPECT_FALSE([panel editorOpen]);
    EXPECT_FALSE([panel parkedByHost]);
    EXPECT_FALSE([panel isVisible]);
    EXPECT_EQ(view.calls, (Calls{"setFrame(null)", "removed", "release"}));
    EXPECT_EQ(view.references, 0);
    EXPECT_FALSE(handle.view);

    // The second close reads the unchanged handle again and detaches nothing.
    [panel orderFront:nil];
    log.clear();
    [panel close];
    EXPECT_EQ(log, (Calls{"setEditorOpen:NO", "setParkedByHost:NO",
                          "will close: editorOpen=NO parkedByHost=NO", "vstHandle"}));
    EXPECT_EQ([panel vstHandle], &handle);
    EXPECT_EQ(view.calls, (Calls{"setFrame(null)", "removed", "release"}));
    EXPECT_EQ(view.references, 0);

    [[NSNotificationCenter defaultCenter] removeObserver:panel];
    [panel setLog:NULL];
    [panel release];
}

// The panel does not own its handle and detaches only in close: an open
// panel that is released leaves the view attached, as the header says.
TEST_F(NonKeyPanelTest, ReleasedWithoutCloseLeavesTheViewAttached)
{
    Calls log;
    LoggingPanel* panel = open_panel<LoggingPanel>([LoggingPanel class]);
    [panel setLog:&log];
    FakePlugView view;
    Vst3GuiHandle handle;
    handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
    view.calls.clear();
    [panel setVstHandle:&handle];

    [panel orderOut:nil];
    [panel release];
    [pool_ release];
    pool_ = [[NSAutoreleasePool alloc] init];

    EXPECT_EQ(log, (Calls{"dealloc"}));
    EXPECT_EQ(view.calls, Calls{});
    EXPECT_EQ(view.references, 1);
    EXPECT_TRUE(handle.view);
    detach_editor_view(&handle);
    EXPECT_EQ(view.references, 0);
}

TEST_F(NonKeyPanelTest, CloseWithoutHandleOnlyClosesTheWindow)
{
    NonKeyPanel* panel = open_panel<NonKeyPanel>([NonKeyPanel class]);
    ASSERT_EQ([panel vstHandle], nullptr);

    [panel close];

    EXPECT_FALSE([panel editorOpen]);
    EXPECT_FALSE([panel parkedByHost]);
    EXPECT_FALSE([panel isVisible]);
    EXPECT_EQ([panel vstHandle], nullptr);
    [panel release];
}

// A panel that is released when closed is freed by the window's close; its
// editor must still be detached, and before the panel is gone.
TEST_F(NonKeyPanelTest, PanelReleasedWhenClosedDetachesBeforeItIsFreed)
{
    Calls log;
    LoggingPanel* panel = open_panel<LoggingPanel>([LoggingPanel class]);
    [panel setLog:&log];
    [panel setReleasedWhenClosed:YES];
    FakePlugView view;
    Vst3GuiHandle handle;
    handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
    view.calls.clear();
    view.on_set_frame = [&] { log.push_back("detach"); };
    [panel setVstHandle:&handle];

    [panel close];  // the panel's last reference goes with it
    [pool_ release];  // and any deferred release
    pool_ = [[NSAutoreleasePool alloc] init];

    EXPECT_EQ(log, (Calls{"setEditorOpen:NO", "setParkedByHost:NO", "vstHandle", "detach", "dealloc"}));
    EXPECT_EQ(view.calls, (Calls{"setFrame(null)", "removed", "release"}));
    EXPECT_EQ(view.references, 0);
}

}  // namespace
