// SPDX-License-Identifier: GPL-3.0-or-later
// probe_floor: the least work a host does to describe one module, as a
// baseline for measuring plugin_probe. Opens the bundle's shared object,
// calls ModuleEntry and GetPluginFactory, reads every class through the
// factory's newest interface, and instantiates each audio class as a host
// does: component and controller created and initialised with the SDK's
// HostApplication, connected directly (no proxies), the state handed over,
// buses, parameters, processing set up and activated, latency and tail read,
// an editor view made, asked what plugin_probe asks it and released, the
// program lists' names read, the controller's interfaces asked for; then
// everything taken down, the factory released, ModuleExit called. Prints the
// number of audio classes instantiated and ends at once. No checks of what
// the module answers beyond what the next step needs, no texts converted, no
// output built.
//
//   probe_floor <path.vst3>
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Ends through _exit, so no exit handlers or static destructors run, including those of a module
// already loaded. The message still gets out because stderr is unbuffered. Being noreturn, it lets
// callers use a pointer right after the check that failed on null.
[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "probe_floor: %s: %s\n", what, detail.c_str());
    _exit(1);
}

// <bundle>/Contents/x86_64-linux/<stem>.so
std::string binary_path(std::string bundle)
{
    // A trailing slash would leave the stem empty, since the name is taken from behind the last
    // slash. The size check keeps a lone "/" from becoming an empty string.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole string is the
    // name.
    std::string stem = bundle.substr(bundle.rfind('/') + 1);
    // Cuts at the last dot only: "/a/My.Synth.vst3" gives "My.Synth", hence
    // "/a/My.Synth.vst3/Contents/x86_64-linux/My.Synth.so". A name without a dot stays whole.
    stem = stem.substr(0, stem.rfind('.'));
    return bundle + "/Contents/x86_64-linux/" + stem + ".so";
}

// Returns a reference that the caller must release, or null. The result code is dropped: the
// pointer starts as null, so an object that leaves it alone counts as lacking the interface.
template <typename Interface>
Interface* ask(FUnknown* object)
{
    Interface* answer = nullptr;
    object->queryInterface(Interface::iid, reinterpret_cast<void**>(&answer));
    return answer;
}

// Needs a non-null processor, because arrangements come from it while counts and bus infos come
// from the component. Event buses have no speaker arrangement, so only audio buses are asked for
// one.
void read_buses(IComponent* component, IAudioProcessor* processor)
{
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection direction : {kInput, kOutput}) {
            const int32 count = component->getBusCount(type, direction);
            for (int32 index = 0; index < count; ++index) {
                BusInfo info{};
                component->getBusInfo(type, direction, index, info);
                SpeakerArrangement arrangement = 0;
                if (type == kAudio)
                    processor->getBusArrangement(direction, index, arrangement);
            }
        }
    }
}

// Returns false only when the component cannot be created. Controller, processor and connection
// points are optional, and each later step checks for the ones it uses. The factory and host stay
// the caller's.
bool instantiate(IPluginFactory* factory, const TUID cid, FUnknown* host)
{
    IComponent* component = nullptr;
    if (factory->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk ||
        !component)
        return false;
    component->initialize(host);
    IAudioProcessor* processor = ask<IAudioProcessor>(component);
    IEditController* controller = ask<IEditController>(component);
    // True when the component object itself answers as the controller. It is then initialised
    // already, and must be neither connected to itself nor terminated a second time.
    const bool single = controller != nullptr;
    TUID controller_cid;
    // The order of the tests matters: controller_cid is uninitialised until getControllerClassId
    // succeeds, and only a controller created separately gets its own initialize call.
    if (!controller && component->getControllerClassId(controller_cid) == kResultOk &&
        factory->createInstance(controller_cid, IEditController::iid, reinterpret_cast<void**>(&controller)) ==
            kResultOk &&
        controller)
        controller->initialize(host);
    IConnectionPoint* component_point = ask<IConnectionPoint>(component);
    IConnectionPoint* controller_point = controller && !single ? ask<IConnectionPoint>(controller) : nullptr;
    if (component_point && controller_point) {
        component_point->connect(controller_point);
        controller_point->connect(component_point);
    }
    if (controller) {
        // The stream starts with one reference, ours, and is dropped with release rather than
        // delete because it is reference counted.
        auto* state = new MemoryStream();
        if (component->getState(state) == kResultOk) {
            // Writing the state left the position at its end; without the rewind the controller
            // would find nothing to read.
            state->seek(0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState(state);
        }
        state->release();
    }
    if (processor) {
        read_buses(component, processor);
        processor->canProcessSampleSize(kSample64);
        // Setup has to come while the component is inactive, so it precedes setActive(true). It
        // asks for realtime 32-bit processing at 48000 Hz in blocks of up to 1024 samples; no
        // audio is ever processed.
        ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->getLatencySamples();
        processor->getTailSamples();
        component->setActive(false);
    }
    if (controller) {
        const int32 count = controller->getParameterCount();
        for (int32 index = 0; index < count; ++index) {
            ParameterInfo info{};
            controller->getParameterInfo(index, info);
        }
        // The view is never attached to a window, so releasing it is all the teardown it needs.
        if (IPlugView* view = controller->createView(ViewType::kEditor)) {
            view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID);
            view->canResize();
            ViewRect size;
            view->getSize(&size);
            view->release();
        }
        if (IUnitInfo* units = ask<IUnitInfo>(controller)) {
            units->getUnitCount();
            const int32 lists = units->getProgramListCount();
            // The caps bound the work whatever the module reports: of a list claiming 5000
            // programs, 1024 names are read, and lists past the 64th are skipped.
            for (int32 index = 0; index < lists && index < 64; ++index) {
                ProgramListInfo list{};
                if (units->getProgramListInfo(index, list) != kResultOk)
                    continue;
                for (int32 program = 0; program < list.programCount && program < 1024; ++program) {
                    String128 name{};
                    units->getProgramName(list.id, program, name);
                }
            }
            units->release();
        }
        // The three interfaces are unrelated pointer types, so each is cast to FUnknown to share
        // one list. A null stays null through the cast, and the others hold a reference to give
        // back.
        for (FUnknown* asked : {static_cast<FUnknown*>(ask<INoteExpressionController>(controller)),
                                static_cast<FUnknown*>(ask<IKeyswitchController>(controller)),
                                static_cast<FUnknown*>(ask<IMidiMapping>(controller))})
            if (asked)
                asked->release();
    }
    // Both sides are disconnected while still initialised, before either is terminated.
    if (component_point && controller_point) {
        component_point->disconnect(controller_point);
        controller_point->disconnect(component_point);
    }
    if (controller_point)
        controller_point->release();
    if (component_point)
        component_point->release();
    // A separate controller goes first; a single object is terminated once, through its component
    // side.
    if (controller && !single)
        controller->terminate();
    component->terminate();
    // This applies to a single object too: ask took a reference of its own for the controller
    // pointer.
    if (controller)
        controller->release();
    if (processor)
        processor->release();
    component->release();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage", "probe_floor <path.vst3>");
    const std::string path = binary_path(argv[1]);
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        fail("dlopen failed", dlerror());
    auto module_entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto module_exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto get_factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    // Short-circuiting means ModuleEntry is called only once all three symbols are found. It
    // receives the dlopen handle, as VST 3 modules on Linux expect.
    if (!module_entry || !module_exit || !get_factory || !module_entry(handle))
        fail("no module", path);
    IPluginFactory* factory = get_factory();
    if (!factory)
        fail("no factory", path);

    auto* host = new HostApplication();
    // Null for a factory without this interface; the loop then falls back to getClassInfo for each
    // class.
    IPluginFactory3* factory3 = ask<IPluginFactory3>(factory);
    int instantiated = 0;
    const int32 count = factory->countClasses();
    for (int32 index = 0; index < count; ++index) {
        PClassInfoW info{};
        PClassInfo basic{};
        const bool wide = factory3 && factory3->getClassInfoUnicode(index, &info) == kResultOk;
        if (!wide && factory->getClassInfo(index, &basic) != kResultOk)
            continue;
        // Both structures hold the category as 8-bit text, even the wide one, so one strcmp serves
        // both.
        const char* category = wide ? info.category : basic.category;
        if (std::strcmp(category, kVstAudioEffectClass) == 0 &&
            instantiate(factory, wide ? info.cid : basic.cid, host))
            ++instantiated;
    }
    // The order is binding: factory references go before ModuleExit, and dlclose comes last
    // because the code behind all these calls lives in the shared object.
    if (factory3)
        factory3->release();
    factory->release();
    module_exit();
    dlclose(handle);

    // Written directly, since _exit flushes no stdio buffers. A short write counts as failure.
    const std::string line = std::to_string(instantiated) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        _exit(1);
    _exit(0);
}
