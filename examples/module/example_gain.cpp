// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal VST 3 module: a factory describing a gain processor and its
// controller. It creates no instances; it only answers class queries.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstring>

using namespace Steinberg;

namespace {

// Gives a host the descriptions of two classes with no audio code behind them. A host loads the
// module, calls ModuleEntry and takes the one static factory from GetPluginFactory. It then asks
// for the class count and for each class by index, and the answers are built on the spot from the
// constant table kClasses. No call changes any state, so they may come in any order and be
// repeated.
constexpr const char8* kVendor = "plugin_scanner examples";

struct ExampleClass
{
    TUID cid;
    const char8* category;
    const char8* name;
    const char8* subcategories;
};

// The row number is the index a host passes, and the count is taken from the table, so a new class
// needs only a new row. Only the first row has the audio effect category.
const ExampleClass kClasses[] = {
    {INLINE_UID(0x6A1B2C3D, 0x4E5F6071, 0x8293A4B5, 0xC6D7E8F9), kVstAudioEffectClass, "Example Gain", "Fx|Tools"},
    {INLINE_UID(0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0), "Component Controller Class",
     "Example Gain Controller", ""},
};

class ExampleFactory : public IPluginFactory2
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // The three interfaces form a single inheritance chain, so one pointer serves them all.
        // Any other interface gets null and kNoInterface.
        if (FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory is a static object; reference counting has nothing to free.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo(kVendor, "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return static_cast<int32>(sizeof kClasses / sizeof kClasses[0]); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        // With two rows, 0 and 1 pass; -1 and 2 are refused and leave `info` untouched.
        if (index < 0 || index >= countClasses())
            return kInvalidArgument;
        const ExampleClass& c = kClasses[index];
        *info = PClassInfo(c.cid, PClassInfo::kManyInstances, c.category, c.name);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= countClasses())
            return kInvalidArgument;
        // The vendor is left empty here, so kVendor reaches a host only through getFactoryInfo.
        const ExampleClass& c = kClasses[index];
        *info = PClassInfo2(c.cid, PClassInfo::kManyInstances, c.category, c.name, 0, c.subcategories, "", "1.0.0",
                            kVstVersionString);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString, FIDString, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

ExampleFactory factory;

}  // namespace

extern "C" {
// C linkage keeps the name unmangled and default visibility keeps it exported, so that a host can
// look it up in the loaded library.
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
__attribute__((visibility("default"))) IPluginFactory* PLUGIN_API GetPluginFactory()
{
    factory.addRef();
    return &factory;
}
}
