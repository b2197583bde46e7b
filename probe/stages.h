// SPDX-License-Identifier: GPL-3.0-or-later
// How far the probe has come, told on its verdict channel as it goes, so
// that a caller whose probe crashed or hung knows the class and the step.
#pragma once

#include "module_process/verdict_channel.h"

#include <string>
#include <utility>

namespace probe {

// The steps of one audio class, in the order the probe takes them:
//   create       createInstance of the component (IComponent)
//   initialize   the component's initialize, its IAudioProcessor
//   controller   the edit controller: the component itself, or the class
//                that getControllerClassId names, created and initialised
//   connect      the two connected through connection proxies, the
//                component's state handed to the controller
//   buses        the bus counts, infos and speaker arrangements
//   parameters   the parameter count and infos
//   activate     canProcessSampleSize (64-bit), setupProcessing,
//                setActive(true), latency and tail, setActive(false)
//   view         createView("editor"), the view released at once
//   interfaces   IUnitInfo's counts, the controller's other interfaces
//   terminate    the tear-down: disconnect, terminate, release
//   done         the class is finished, whatever its result
// A step that fails ends the class: terminate, then done, come next.
enum class Step
{
    create,
    initialize,
    controller,
    connect,
    buses,
    parameters,
    activate,
    view,
    interfaces,
    terminate,
    done,
};

// "stage loaded\n": the module is loaded and its factory obtained.
void tell_loaded(const plugin_scanner::VerdictChannel& channel) noexcept;

// The stages of one audio class, told as "stage <uid> <step>\n" (uid as the
// description has it: 32 uppercase hexadecimal digits) before each step.
class ClassStages
{
public:
    ClassStages(const plugin_scanner::VerdictChannel& channel, std::string uid) noexcept
        : channel_(channel), uid_(std::move(uid))
    {
    }

    void enter(Step step) const noexcept;

private:
    const plugin_scanner::VerdictChannel& channel_;
    std::string uid_;
};

}  // namespace probe
