// SPDX-License-Identifier: GPL-3.0-or-later
// One audio class instantiated the way a host instantiates it, and taken
// down again in the reverse order.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/connectionproxy.h"

#include "probe/host_context.h"
#include "probe/stages.h"

#include "io/thread_exit.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace probe {

// Why an instance could not be made or queried; its text is the class's
// audio_error.
class ProbeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs `work`. Nothing when it returns; when it throws, the reason: a
// ProbeError's text, "exception: <what>" for another std::exception (module
// code stays loaded, so its text can still be read), "unknown exception"
// for anything else but a thread's forced unwind, which passes.
template <typename Work>
std::optional<std::string> failure_of(Work work)
{
    try {
        work();
        return std::nullopt;
    } catch (const ProbeError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    } catch (...) {
        if (io::is_thread_exit())
            throw;  // module code ended the thread (pthread_exit): the exit guard ends the probe
        return "unknown exception";
    }
}

// A component of class `cid` from `factory`, created with a host context of
// its own (HostContext), initialised; its edit controller (the
// component itself where it is one, else the class it names, created and
// initialised with the same context); the two connected through the SDK's
// connection proxies where both are connection points, and the component's
// state handed to the controller. Throws ProbeError where a step fails;
// exceptions of the module's pass through, after what was made is taken
// down again. Each step (create, initialize, controller, connect, and
// terminate for the tear-down) is told to `stages` before it is taken.
class PluginInstance
{
public:
    PluginInstance(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid, const ClassStages& stages);
    // Disconnects, terminates the controller and then the component, and
    // releases them in that order; each step is guarded, as module code may
    // throw from it.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Steinberg::Vst::IComponent& component() const noexcept { return *component_; }
    Steinberg::Vst::IEditController& controller() const noexcept { return *controller_; }
    // The component's audio processor interface.
    Steinberg::Vst::IAudioProcessor& processor() const noexcept { return *processor_; }

private:
    void create_component(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid);
    void create_controller(Steinberg::IPluginFactory& factory);
    void connect();
    void hand_state_to_controller();
    // Tells the terminate step first where `tell`: not on the way out of a
    // thread that module code ended, so that the last step told stays the
    // one it ended in.
    void tear_down(bool tell = true) noexcept;

    const ClassStages& stages_;
    Steinberg::IPtr<HostContext> host_;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    bool component_initialized_ = false;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
    bool controller_is_component_ = false;
    bool controller_initialized_ = false;
    Steinberg::IPtr<Steinberg::Vst::ConnectionProxy> component_connection_;
    Steinberg::IPtr<Steinberg::Vst::ConnectionProxy> controller_connection_;
};

// setupProcessing and setActive(true) on an instance, and setActive(false)
// when it ends. Throws ProbeError when either step fails.
class Activation
{
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr Steinberg::int32 kBlockSize = 1024;

    explicit Activation(const PluginInstance& instance);
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

private:
    Steinberg::Vst::IComponent& component_;
};

// `result` as a text for a reason: the SDK's name where it has one.
std::string result_text(Steinberg::tresult result);

}  // namespace probe
