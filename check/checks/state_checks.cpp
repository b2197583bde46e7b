// SPDX-License-Identifier: GPL-3.0-or-later
// The component's state handed back and to the controller.
#include "check/checks/checks.h"
#include "check/processing/processing_run.h"

#include "probe/plugin_instance.h"

#include "public.sdk/source/common/memorystream.h"

#include <cmath>
#include <cstring>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;
using probe::result_text;

namespace {

// Gives the component's state in a new stream, positioned for reading. The word in when only goes
// into the failure text, to tell a first reading from a later one.
IPtr<MemoryStream> component_state(ClassSubject& subject, const char* when)
{
    // owned takes over the reference that new created, without adding another, so the stream is
    // freed with the last IPtr.
    IPtr<MemoryStream> state = owned(new MemoryStream());
    const tresult result = subject.component.getState(state);
    // Tested before the general case, so that a class without getState is skipped and not failed.
    if (result == kNotImplemented)
        throw CheckSkipped("getState is not implemented");
    if (result != kResultOk)
        throw CheckFailure(std::string("getState failed ") + when + " (" + result_text(result) + ")");
    // Writing leaves the position at the end of the stream; a reader handed it like that would
    // find no bytes.
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    return state;
}

// The sizes are compared first, which keeps memcmp from reading past the shorter stream.
bool same_bytes(MemoryStream& one, MemoryStream& other)
{
    return one.getSize() == other.getSize() && std::memcmp(one.getData(), other.getData(), one.getSize()) == 0;
}

}  // namespace

std::string check_state_round_trip(ClassSubject& subject)
{
    const IPtr<MemoryStream> first = component_state(subject, "first");
    if (first->getSize() == 0)
        throw CheckSkipped("getState gave no bytes");
    // A refusal is told, not judged: a class may keep no state it can take back.
    if (const tresult result = subject.component.setState(first); result != kResultOk)
        throw CheckSkipped("setState refused what getState gave (" + result_text(result) + ")");
    const IPtr<MemoryStream> again = component_state(subject, "after setState");
    // Compared byte for byte, so a state that means the same but is written differently fails as
    // well.
    if (!same_bytes(*first, *again))
        throw CheckFailure("getState after setState gave " + std::to_string(again->getSize()) +
                           " bytes that differ from the " + std::to_string(first->getSize()) + " it was given");
    return std::to_string(first->getSize()) + " bytes";
}

// Brings controller and component to one state, notes the controller's values, moves the component
// away by processing, restores both and compares. The order matters: each step depends on the one
// before.
std::string check_controller_state(ClassSubject& subject)
{
    const IPtr<MemoryStream> state = component_state(subject, "first");
    // Rewinds each time because the stream is shared with setState and read repeatedly.
    // kNotImplemented is let through; other refusals skip the check.
    const auto hand_over = [&](const char* when) {
        state->seek(0, IBStream::kIBSeekSet, nullptr);
        if (const tresult result = subject.controller.setComponentState(state);
            result != kResultOk && result != kNotImplemented)
            throw CheckSkipped(std::string("setComponentState refused the component's state ") + when + " (" +
                               result_text(result) + ")");
    };
    // Comes before the values are read, so that before holds what the state says and not whatever
    // the controller showed until then.
    hand_over("first");
    std::vector<ParamValue> before;
    for (const ParameterInfo& info : subject.parameters)
        before.push_back(subject.controller.getParamNormalized(info.id));
    // The component's parameters moved by processing, as a host automates
    // them, then the component and the controller given the state again.
    int changed = 0;
    {
        // The inner scope ends the run before the state is restored below.
        ProcessingRun run(subject, Format{});
        ParameterChanges changes(static_cast<int32>(subject.parameters.size()));
        for (size_t index = 0; index < subject.parameters.size(); ++index) {
            const ParameterInfo& info = subject.parameters[index];
            if (!is_writable(info) || (info.flags & ParameterInfo::kIsBypass))
                continue;
            int32 queue_index = 0;
            int32 point = 0;
            // Sends the far end of the range, so each value moves by at least half of it: 0.3 goes
            // to 1.0, and 0.5 goes to 0.0.
            if (IParamValueQueue* queue = changes.addParameterData(info.id, queue_index))
                queue->addPoint(0, before[index] < 0.5 ? 1.0 : 0.0, point);
            ++changed;
        }
        BlockInput input;
        input.changes = &changes;
        run.block(512, input);
    }
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    if (const tresult result = subject.component.setState(state); result != kResultOk)
        throw CheckSkipped("setState refused what getState gave (" + result_text(result) + ")");
    hand_over("again");
    for (size_t index = 0; index < subject.parameters.size(); ++index) {
        const ParameterInfo& info = subject.parameters[index];
        const ParamValue now = subject.controller.getParamNormalized(info.id);
        // The tolerance absorbs rounding, for instance from a state that stores floats. Parameters
        // that were not moved, such as read-only ones and the bypass, are compared too.
        if (std::fabs(now - before[index]) > 1e-6)
            throw CheckFailure("parameter id " + std::to_string(info.id) + " reads " + std::to_string(now) +
                               " after the state was restored, not " + std::to_string(before[index]));
    }
    return std::to_string(changed) + " parameters changed by processing, restored from " +
           std::to_string(state->getSize()) + " bytes";
}

}  // namespace check
