// SPDX-License-Identifier: GPL-3.0-or-later
// The component's state handed back and to the controller.
#include "check/checks.h"

#include "probe/plugin_instance.h"

#include "public.sdk/source/common/memorystream.h"

#include <cmath>
#include <cstring>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;
using probe::result_text;

namespace {

// Gives getState a fresh stream and hands it back rewound, ready for a setState or
// setComponentState. A component without getState ends the check as skipped, while any other
// refusal ends it as failed; `when` only words that failure.
IPtr<MemoryStream> component_state(ClassSubject& subject, const char* when)
{
    IPtr<MemoryStream> state = owned(new MemoryStream());
    const tresult result = subject.component.getState(state);
    if (result == kNotImplemented)
        throw CheckSkipped("getState is not implemented");
    if (result != kResultOk)
        throw CheckFailure(std::string("getState failed ") + when + " (" + result_text(result) + ")");
    // getState leaves the position behind its last byte; without the rewind the next reader would
    // start there and find nothing.
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    return state;
}

// Sizes are compared first, so memcmp cannot run past the shorter stream. Neither call depends on
// the read position, which setState has moved in the first stream.
bool same_bytes(MemoryStream& one, MemoryStream& other)
{
    return one.getSize() == other.getSize() && std::memcmp(one.getData(), other.getData(), one.getSize()) == 0;
}

}  // namespace

// Unlike check_controller_state, this takes kNotImplemented from the setter as a failure: a
// component that gives a state must also accept it.
std::string check_state_round_trip(ClassSubject& subject)
{
    const IPtr<MemoryStream> first = component_state(subject, "first");
    if (const tresult result = subject.component.setState(first); result != kResultOk)
        throw CheckFailure("setState refused what getState gave (" + result_text(result) + ")");
    const IPtr<MemoryStream> again = component_state(subject, "after setState");
    if (!same_bytes(*first, *again))
        throw CheckFailure("getState after setState gave " + std::to_string(again->getSize()) +
                           " bytes that differ from the " + std::to_string(first->getSize()) + " it was given");
    return std::to_string(first->getSize()) + " bytes";
}

std::string check_controller_state(ClassSubject& subject)
{
    const IPtr<MemoryStream> state = component_state(subject, "first");
    if (const tresult result = subject.controller.setComponentState(state);
        result != kResultOk && result != kNotImplemented)
        throw CheckFailure("setComponentState refused the component's state (" + result_text(result) + ")");
    // Read after the first setComponentState, so these are the values the state itself produces,
    // not the controller's initial ones. Skipped parameters are stored too, which keeps
    // before[index] in step with subject.parameters.
    std::vector<ParamValue> before;
    for (const ParameterInfo& info : subject.parameters)
        before.push_back(subject.controller.getParamNormalized(info.id));
    // Every parameter a host may write moved, then the state restored.
    int changed = 0;
    for (const ParameterInfo& info : subject.parameters) {
        if (!is_writable(info) || (info.flags & ParameterInfo::kIsBypass))
            continue;
        const ParamValue value = subject.controller.getParamNormalized(info.id);
        // Goes to the farther end of the range: 0.3 becomes 1.0 and 0.5 becomes 0.0. Each move
        // asks for at least 0.5, far beyond the tolerance below, so a value that was not restored
        // shows.
        subject.controller.setParamNormalized(info.id, value < 0.5 ? 1.0 : 0.0);
        ++changed;
    }
    // The first setComponentState may have read to the end of this same stream.
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    if (const tresult result = subject.controller.setComponentState(state);
        result != kResultOk && result != kNotImplemented)
        throw CheckFailure("setComponentState refused the component's state a second time (" +
                           result_text(result) + ")");
    for (size_t index = 0; index < subject.parameters.size(); ++index) {
        const ParameterInfo& info = subject.parameters[index];
        // The filter must match the one in the loop above, so that just the parameters that were
        // moved are compared.
        if (!is_writable(info) || (info.flags & ParameterInfo::kIsBypass))
            continue;
        const ParamValue now = subject.controller.getParamNormalized(info.id);
        // Leaves room for rounding: 0.3 read back as 0.3000005 passes, 0.30001 fails.
        if (std::fabs(now - before[index]) > 1e-6)
            throw CheckFailure("parameter id " + std::to_string(info.id) + " reads " + std::to_string(now) +
                               " after the state was restored, not " + std::to_string(before[index]));
    }
    return std::to_string(changed) + " parameters changed and restored from " + std::to_string(state->getSize()) +
           " bytes";
}

}  // namespace check
