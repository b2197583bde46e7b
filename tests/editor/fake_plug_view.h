// SPDX-License-Identifier: GPL-3.0-or-later
// An editor view that writes every call the host makes into a log and can
// throw from a chosen call, for checking what a detach does to a view.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace editor_test {

enum class Throws { nothing, from_set_frame, from_removed, from_release };

class FakePlugView : public Steinberg::IPlugView
{
public:
    explicit FakePlugView(Throws throws = Throws::nothing) : throws_(throws) {}

    // Entries: "addRef", "release", "setFrame(null)", "setFrame(frame)", "removed".
    std::vector<std::string> calls;
    // References held by others; the test's own object is never deleted through release.
    int references = 0;
    // Runs inside setFrame, before it throws or returns.
    std::function<void()> on_set_frame;

    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override
    {
        calls.push_back(frame == nullptr ? "setFrame(null)" : "setFrame(frame)");
        if (on_set_frame)
            on_set_frame();
        if (throws_ == Throws::from_set_frame)
            throw std::runtime_error("setFrame failed");
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API removed() override
    {
        calls.push_back("removed");
        if (throws_ == Throws::from_removed)
            throw std::runtime_error("removed failed");
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override
    {
        calls.push_back("addRef");
        return static_cast<Steinberg::uint32>(++references);
    }
    Steinberg::uint32 PLUGIN_API release() override
    {
        calls.push_back("release");
        --references;
        if (throws_ == Throws::from_release)
            throw std::runtime_error("release failed");
        return static_cast<Steinberg::uint32>(references);
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::IPlugView)
        QUERY_INTERFACE(iid, obj, Steinberg::IPlugView::iid, Steinberg::IPlugView)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Not called by a detach.
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString) override { return unexpected("isPlatformTypeSupported"); }
    Steinberg::tresult PLUGIN_API attached(void*, Steinberg::FIDString) override { return unexpected("attached"); }
    Steinberg::tresult PLUGIN_API onWheel(float) override { return unexpected("onWheel"); }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return unexpected("onKeyDown"); }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return unexpected("onKeyUp"); }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect*) override { return unexpected("getSize"); }
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect*) override { return unexpected("onSize"); }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return unexpected("onFocus"); }
    Steinberg::tresult PLUGIN_API canResize() override { return unexpected("canResize"); }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return unexpected("checkSizeConstraint"); }

private:
    Steinberg::tresult unexpected(const char* name)
    {
        calls.push_back(name);
        return Steinberg::kNotImplemented;
    }

    Throws throws_;
};

}  // namespace editor_test
