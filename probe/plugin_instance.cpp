// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/plugin_instance.h"

#include "public.sdk/source/common/memorystream.h"

#include "scanlib/uid_text.h"

namespace probe {
namespace {

using namespace Steinberg;

// An object of the interface `Interface` that the factory makes for `cid`:
// what createInstance hands back must answer for that interface itself, so
// that an object of another kind is never used as one. Null when the factory
// makes none.
template <typename Interface>
IPtr<Interface> create(IPluginFactory& factory, const TUID cid, tresult& result)
{
    void* made = nullptr;
    result = factory.createInstance(cid, Interface::iid, &made);
    if (result != kResultOk || !made)
        return nullptr;
    const IPtr<FUnknown> object = owned(static_cast<FUnknown*>(made));
    Interface* checked = nullptr;
    if (object->queryInterface(Interface::iid, reinterpret_cast<void**>(&checked)) != kResultOk || !checked) {
        result = kNoInterface;
        return nullptr;
    }
    return owned(checked);
}

// Runs one step of the tear-down; an exception from module code ends only
// that step. A forced unwind (pthread_exit from module code) ends the
// process here, by std::terminate.
template <typename Step>
void guarded(Step step) noexcept
{
    try {
        step();
    } catch (...) {
        if (io::is_thread_exit())
            std::terminate();  // a forced unwind can neither be held nor pass a tear-down
        // The instance is being given up; its other steps still run.
    }
}

}  // namespace

std::string result_text(tresult result)
{
    switch (result) {
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kNoInterface: return "kNoInterface";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return std::to_string(result);
    }
}

PluginInstance::PluginInstance(IPluginFactory& factory, const TUID cid, const ClassStages& stages)
    : stages_(stages), host_(owned(new HostContext()))
{
    try {
        create_component(factory, cid);
        stages_.enter(Step::controller);
        create_controller(factory);
        stages_.enter(Step::connect);
        connect();
        hand_state_to_controller();
    } catch (...) {
        tear_down(!io::is_thread_exit());
        throw;
    }
}

PluginInstance::~PluginInstance()
{
    tear_down();
}

void PluginInstance::create_component(IPluginFactory& factory, const TUID cid)
{
    tresult result = kResultOk;
    stages_.enter(Step::create);
    component_ = create<Vst::IComponent>(factory, cid, result);
    if (!component_)
        throw ProbeError("createInstance made no component (" + result_text(result) + ")");
    stages_.enter(Step::initialize);
    if (const tresult initialized = component_->initialize(host_); initialized != kResultOk)
        throw ProbeError("the component's initialize failed (" + result_text(initialized) + ")");
    component_initialized_ = true;
    processor_ = FUnknownPtr<Vst::IAudioProcessor>(component_);
    if (!processor_)
        throw ProbeError("the component is no audio processor (no IAudioProcessor)");
}

void PluginInstance::create_controller(IPluginFactory& factory)
{
    controller_ = FUnknownPtr<Vst::IEditController>(component_);
    if (controller_) {
        controller_is_component_ = true;
        return;
    }
    TUID controller_cid = {};
    if (const tresult result = component_->getControllerClassId(controller_cid); result != kResultOk)
        throw ProbeError("no edit controller: getControllerClassId failed (" + result_text(result) + ")");
    tresult result = kResultOk;
    controller_ = create<Vst::IEditController>(factory, controller_cid, result);
    if (!controller_)
        throw ProbeError("no edit controller: createInstance made none of class " +
                         vst3_gui::uid_text(controller_cid) + " (" +
                         result_text(result) + ")");
    if (const tresult initialized = controller_->initialize(host_); initialized != kResultOk)
        throw ProbeError("the controller's initialize failed (" + result_text(initialized) + ")");
    controller_initialized_ = true;
}

// As the SDK's own hosting does: each side talks to a proxy of the other.
// A side that is no connection point leaves the two unconnected.
void PluginInstance::connect()
{
    if (controller_is_component_)
        return;
    const FUnknownPtr<Vst::IConnectionPoint> component_point(component_);
    const FUnknownPtr<Vst::IConnectionPoint> controller_point(controller_);
    if (!component_point || !controller_point)
        return;
    component_connection_ = owned(new Vst::ConnectionProxy(component_point));
    controller_connection_ = owned(new Vst::ConnectionProxy(controller_point));
    component_connection_->connect(controller_point);
    controller_connection_->connect(component_point);
}

// A component without state (getState refused) hands over nothing.
void PluginInstance::hand_state_to_controller()
{
    const IPtr<MemoryStream> state = owned(new MemoryStream());
    if (component_->getState(state) != kResultOk)
        return;
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    controller_->setComponentState(state);
}

void PluginInstance::tear_down(bool tell) noexcept
{
    if (tell)
        stages_.enter(Step::terminate);
    if (component_connection_)
        guarded([&] { component_connection_->disconnect(); });
    if (controller_connection_)
        guarded([&] { controller_connection_->disconnect(); });
    component_connection_ = nullptr;
    controller_connection_ = nullptr;
    if (controller_initialized_)
        guarded([&] { controller_->terminate(); });
    controller_initialized_ = false;
    if (component_initialized_)
        guarded([&] { component_->terminate(); });
    component_initialized_ = false;
    guarded([&] { controller_ = nullptr; });
    guarded([&] { processor_ = nullptr; });
    guarded([&] { component_ = nullptr; });
}

Activation::Activation(const PluginInstance& instance) : component_(instance.component())
{
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlockSize, kSampleRate};
    if (const tresult result = instance.processor().setupProcessing(setup); result != kResultOk)
        throw ProbeError("setupProcessing failed (" + result_text(result) + ")");
    if (const tresult result = component_.setActive(true); result != kResultOk)
        throw ProbeError("setActive(true) failed (" + result_text(result) + ")");
}

Activation::~Activation()
{
    guarded([&] { component_.setActive(false); });
}

}  // namespace probe
