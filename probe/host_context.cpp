// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/host_context.h"

namespace probe {

using namespace Steinberg;

// Answers a plug-in's interface queries, trying the interface support before HostApplication, and
// counts references, deleting itself with the last.
tresult PLUGIN_API HostContext::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, Vst::IPlugInterfaceSupport::iid))
        return getPlugInterfaceSupport()->queryInterface(iid, obj);
    if (HostApplication::queryInterface(iid, obj) == kResultOk)
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API HostContext::addRef()
{
    return ++references_;
}

uint32 PLUGIN_API HostContext::release()
{
    // The decrement's own result is used, because another thread may change the counter, or free
    // the object, right afterwards.
    const uint32 left = --references_;
    if (left == 0)
        delete this;
    return left;
}

}  // namespace probe
