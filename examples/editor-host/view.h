// SPDX-License-Identifier: GPL-3.0-or-later
// The host's stand-in for a plug-in's editor view: it counts what it is told.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

class CountingView : public Steinberg::IPlugView
{
public:
    int references = 0;
    int frames_cleared = 0;
    int removals = 0;
    int releases = 0;

    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override
    {
        if (frame == nullptr)
            ++frames_cleared;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API removed() override
    {
        ++removals;
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++references); }
    // The object lives on the host's stack; the count is all that release changes.
    Steinberg::uint32 PLUGIN_API release() override
    {
        ++releases;
        return static_cast<Steinberg::uint32>(--references);
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::IPlugView)
        QUERY_INTERFACE(iid, obj, Steinberg::IPlugView::iid, Steinberg::IPlugView)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API attached(void*, Steinberg::FIDString) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect*) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return Steinberg::kResultOk; }
};

// What the host checks after its editor was taken away: told once, released
// once, and the handle empty. Prints what differs; true when nothing does.
bool detached_once(const char* what, const CountingView& view, bool handle_empty);
