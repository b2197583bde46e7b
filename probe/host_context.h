// SPDX-License-Identifier: GPL-3.0-or-later
// The host context a plug-in is initialised with.
#pragma once

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <atomic>

namespace probe {

// The SDK's HostApplication (its name, its messages and attribute lists, its
// interface support), with two faults of it put right: its queryInterface
// asks the interface support for IHostApplication's id instead of the one
// asked for, so IPlugInterfaceSupport is never found, and answers
// kResultFalse where the contract says kNoInterface; and it counts no
// references, so it is never freed. Made with one reference, for owned().
class HostContext final : public Steinberg::Vst::HostApplication
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    std::atomic<Steinberg::uint32> references_{1};
};

}  // namespace probe
