// SPDX-License-Identifier: GPL-3.0-or-later
#include <vst3_gui/detach_editor_view.h>

#include "tests/editor/fake_plug_view.h"
#include "tests/editor/stderr_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using editor_test::FakePlugView;
using editor_test::StderrCapture;
using editor_test::Throws;
using Calls = std::vector<std::string>;

// The whole line including its newline, because captured text is compared for equality and a
// second copy would fail.
const std::string kThrewLine = "vst3_gui: plugin threw while its editor was removed\n";

TEST(DetachEditorView, NullHandleIsIgnored)
{
    // Capturing starts before the call so that anything it prints is seen.
    StderrCapture capture;
    detach_editor_view(nullptr);
    EXPECT_EQ(capture.text(), "");
}

TEST(DetachEditorView, HandleWithoutViewIsLeftAlone)
{
    // A fresh handle holds no view, the same state that a detach leaves behind.
    Vst3GuiHandle handle;
    StderrCapture capture;
    detach_editor_view(&handle);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(handle.view);
}

// One way for a view to behave during a detach, with the calls and error text it must lead to.
struct DetachCase
{
    const char* name;
    Throws throws;
    int detach_calls;
    Calls expected_calls;  // on the view, after the handle took its reference
    std::string expected_stderr;
};

// GoogleTest finds this by name to print a parameter in its messages.
void PrintTo(const DetachCase& c, std::ostream* out)
{
    *out << c.name;
}

class DetachAttachedView : public testing::TestWithParam<DetachCase>
{
};

TEST_P(DetachAttachedView, TellsTheViewOnceAndReleasesItOnce)
{
    const DetachCase& c = GetParam();
    FakePlugView view(c.throws);
    Vst3GuiHandle handle;
    // Taking a raw pointer makes the smart pointer call addRef, which is the one reference that
    // the detach has to give back.
    handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);  // the handle's reference
    ASSERT_EQ(view.references, 1);
    // Drops the "addRef" entry, so the expected lists begin with the detach itself.
    view.calls.clear();

    StderrCapture capture;
    for (int i = 0; i < c.detach_calls; ++i)
        detach_editor_view(&handle);

    EXPECT_EQ(capture.text(), c.expected_stderr);
    EXPECT_EQ(view.calls, c.expected_calls);
    // A second release would bring this to -1, so zero rules out both a leak and a double release.
    EXPECT_EQ(view.references, 0);
    EXPECT_FALSE(handle.view);
}

// A throw from setFrame skips removed, yet the release still happens. In the cases with two calls
// the second adds neither a call nor another line of error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetachAttachedView,
    testing::Values(
        DetachCase{"OneCall", Throws::nothing, 1,
                   {"setFrame(null)", "removed", "release"}, ""},
        DetachCase{"SecondCallFindsNoView", Throws::nothing, 2,
                   {"setFrame(null)", "removed", "release"}, ""},
        DetachCase{"ThrowingSetFrameSkipsRemoved", Throws::from_set_frame, 1,
                   {"setFrame(null)", "release"}, kThrewLine},
        DetachCase{"ThrowingRemoved", Throws::from_removed, 1,
                   {"setFrame(null)", "removed", "release"}, kThrewLine},
        DetachCase{"ThrowingRemovedThenSecondCall", Throws::from_removed, 2,
                   {"setFrame(null)", "removed", "release"}, kThrewLine}),
    [](const testing::TestParamInfo<DetachCase>& info) { return std::string(info.param.name); });

// A plug-in that reaches the handle again while it is told about the removal
// finds it empty already.
TEST(DetachEditorView, HandleIsEmptyBeforeTheViewIsCalled)
{
    FakePlugView view;
    Vst3GuiHandle handle;
    handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
    // Starts as true so that the test also fails if the callback never runs.
    bool handle_had_view = true;
    view.on_set_frame = [&] {
        handle_had_view = static_cast<bool>(handle.view);
        // If the handle still held the view here, this call would repeat the sequence in the log.
        detach_editor_view(&handle);  // re-entered: must do nothing
    };
    view.calls.clear();

    detach_editor_view(&handle);

    EXPECT_FALSE(handle_had_view);
    EXPECT_EQ(view.calls, (Calls{"setFrame(null)", "removed", "release"}));
    EXPECT_EQ(view.references, 0);
}

// Two threads that detach one handle at the same moment: exactly one of them
// reaches the view. Many rounds, each started together, to meet the window
// between reading the handle and emptying it.
TEST(DetachEditorView, RacingDetachesReachTheViewOnce)
{
    constexpr int kRounds = 20000;
    int views_reached_more_than_once = 0;
    for (int round = 0; round < kRounds; ++round) {
        FakePlugView view;
        Vst3GuiHandle handle;
        handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
        view.calls.clear();
        // A starting gate: each thread adds one and waits until the count is 2, so both enter the
        // detach close together.
        std::atomic<int> ready{0};
        auto detach = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();  // lets a serialising runner (valgrind) switch threads
            detach_editor_view(&handle);
        };
        std::thread other(detach);
        // The test's own thread is the second contender.
        detach();
        // The log and the reference count are plain members, so they are read only after the other
        // thread has ended.
        other.join();
        // A correct round leaves one sequence and no reference, whichever thread won.
        if (view.references != 0 || view.calls != Calls{"setFrame(null)", "removed", "release"})
            ++views_reached_more_than_once;
    }
    EXPECT_EQ(views_reached_more_than_once, 0);
}

// The DeathTest suffix makes GoogleTest run this suite before the others, ahead of the test that
// starts threads.
TEST(DetachEditorViewDeathTest, ThrowingReleaseEndsTheProcess)
{
    // The block runs in a child process, whose error output must contain the message of the
    // exception thrown by release.
    EXPECT_DEATH(
        {
            FakePlugView view(Throws::from_release);
            Vst3GuiHandle handle;
            handle.view = Steinberg::IPtr<Steinberg::IPlugView>(&view);
            detach_editor_view(&handle);
        },
        "release failed");
}

}  // namespace
