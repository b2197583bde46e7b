// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/stages.h"

#include <exception>

namespace probe {
namespace {

const char* name_of(Step step) noexcept
{
    switch (step) {
    case Step::create: return "create";
    case Step::initialize: return "initialize";
    case Step::controller: return "controller";
    case Step::connect: return "connect";
    case Step::buses: return "buses";
    case Step::parameters: return "parameters";
    case Step::activate: return "activate";
    case Step::view: return "view";
    case Step::interfaces: return "interfaces";
    case Step::terminate: return "terminate";
    case Step::done: return "done";
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn of a Step added without its word.
    return "done";
}

}  // namespace

void tell_loaded(const plugin_scanner::VerdictChannel& channel) noexcept
{
    channel.send("stage loaded\n");
}

void ClassStages::enter(Step step) const noexcept
{
    // Without --verdict-fd the channel is never opened, and no text is built.
    if (!channel_.is_open())
        return;
    // Building the text may throw, and leaving a noexcept function that way would end the process,
    // even from PluginInstance's tear-down.
    try {
        channel_.send("stage " + uid_ + " " + name_of(step) + "\n");
    } catch (const std::exception&) {
        // No memory for the record: the caller reads the step before.
    }
}

}  // namespace probe
