// SPDX-License-Identifier: GPL-3.0-or-later
// What a host relies on before it processes: the buses, the arrangements,
// the parameter infos, initialize, activation and the setup.
#include "check/checks/checks.h"
#include "check/processing/processing_run.h"

#include "probe/plugin_instance.h"

#include <set>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;
using probe::result_text;

namespace {

const char* media_name(MediaType media)
{
    return media == kAudio ? "audio" : "event";
}
const char* direction_name(BusDirection direction)
{
    return direction == kInput ? "input" : "output";
}

}  // namespace

// Goes through the four pairs of media and direction and stops at the first broken rule. The
// detail is the sum of the four counts.
std::string check_bus_info(ClassSubject& subject)
{
    int32 buses = 0;
    for (const MediaType media : {kAudio, kEvent}) {
        for (const BusDirection direction : {kInput, kOutput}) {
            const int32 count = subject.component.getBusCount(media, direction);
            const std::string kind = std::string(media_name(media)) + " " + direction_name(direction);
            // A negative count has to be caught here: the loop below would not run at all, and the
            // count would merely lower the sum.
            if (count < 0)
                throw CheckFailure(kind + " bus count is " + std::to_string(count));
            // Runs one index past the end on purpose. With a count of 2 it asks for 0, 1 and 2,
            // and the last must be refused; with a count of 0 only index 0 is asked for, and must
            // be refused.
            for (int32 index = 0; index <= count; ++index) {
                BusInfo info{};
                const tresult result = subject.component.getBusInfo(media, direction, index, info);
                if (index < count && result != kResultOk)
                    throw CheckFailure("getBusInfo refused " + kind + " bus " + std::to_string(index) + " of " +
                                       std::to_string(count) + " (" + result_text(result) + ")");
                // Only kResultOk counts as an answer, so a class may refuse with whichever other
                // code it likes.
                if (index == count && result == kResultOk)
                    throw CheckFailure("getBusInfo answered for " + kind + " bus " + std::to_string(index) +
                                       ", past the count of " + std::to_string(count));
            }
            buses += count;
        }
    }
    return std::to_string(buses) + " buses";
}

// Reads the arrangement of each audio bus, sets exactly those, and reads them again. Since the
// class is offered only what it reported itself, no guess is made about which other layouts it
// supports.
std::string check_arrangements(ClassSubject& subject)
{
    std::vector<SpeakerArrangement> inputs(subject.inputs.size());
    std::vector<SpeakerArrangement> outputs(subject.outputs.size());
    // The size of the vector decides how many buses are asked, so it must be sized before the
    // call. An empty vector asks nothing.
    const auto read = [&](BusDirection direction, std::vector<SpeakerArrangement>& arrangements) {
        for (size_t index = 0; index < arrangements.size(); ++index) {
            if (const tresult result = subject.processor.getBusArrangement(direction, static_cast<int32>(index),
                                                                           arrangements[index]);
                result != kResultOk)
                throw CheckFailure(std::string("getBusArrangement refused audio ") + direction_name(direction) +
                                   " bus " + std::to_string(index) + " (" + result_text(result) + ")");
        }
    };
    read(kInput, inputs);
    read(kOutput, outputs);
    if (inputs.empty() && outputs.empty())
        throw CheckSkipped("no audio buses");
    // For a side without buses data() may be null; the count beside it is then 0.
    const tresult set = subject.processor.setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()),
                                                             outputs.data(), static_cast<int32>(outputs.size()));
    // A refusal passes the check and is only told in the detail. It returns before the second
    // reading, as nothing was set that could be compared.
    if (set != kResultOk)
        return "setBusArrangements refused the class's own arrangements (" + result_text(set) + ")";
    // Read into new vectors, so that the values from the first reading cannot be mistaken for the
    // answer.
    std::vector<SpeakerArrangement> inputs_again(inputs.size());
    std::vector<SpeakerArrangement> outputs_again(outputs.size());
    read(kInput, inputs_again);
    read(kOutput, outputs_again);
    if (inputs_again != inputs || outputs_again != outputs)
        throw CheckFailure("the arrangements set do not read back as set");
    return "the class's own arrangements set and read back";
}

// Asks the controller directly instead of using subject.parameters, so that a refused index or a
// bad info is seen here and named by its index and id.
std::string check_parameter_info(ClassSubject& subject)
{
    std::set<ParamID> ids;
    const int32 count = subject.controller.getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (const tresult result = subject.controller.getParameterInfo(index, info); result != kResultOk)
            throw CheckFailure("getParameterInfo refused index " + std::to_string(index) + " of " +
                               std::to_string(count) + " (" + result_text(result) + ")");
        const std::string which = "parameter " + std::to_string(index) + " (id " + std::to_string(info.id) + ")";
        if ((info.flags & ParameterInfo::kCanAutomate) && (info.flags & ParameterInfo::kIsReadOnly))
            throw CheckFailure(which + " is both automatable and read-only");
        // insert reports false in second when the id is already in the set. If indexes 0 and 3
        // both have id 7, the failure names index 3.
        if (!ids.insert(info.id).second)
            throw CheckFailure(which + " has the id of an earlier parameter");
        if (info.stepCount < 0)
            throw CheckFailure(which + " has a step count of " + std::to_string(info.stepCount));
        // Written as a negated range test so that a NaN default fails too: both comparisons are
        // false for NaN, and testing for below 0 or above 1 would let it through.
        if (!(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0))
            throw CheckFailure(which + " has a default of " + std::to_string(info.defaultNormalizedValue) +
                               ", outside 0 to 1");
    }
    return std::to_string(count) + " parameters";
}

// Must leave the component initialised and its buses active, because the checks after it use the
// same subject. A failure in either step ends the check before the buses are activated again.
std::string check_initialize_twice(ClassSubject& subject)
{
    // A class that is its own controller is initialised once for both.
    if (const tresult result = subject.component.terminate(); result != kResultOk)
        throw CheckFailure("terminate failed (" + result_text(result) + ")");
    if (const tresult result = subject.component.initialize(subject.host); result != kResultOk)
        throw CheckFailure("the second initialize failed (" + result_text(result) + ")");
    // Activation from before terminate cannot be counted on after a new initialize, so the audio
    // buses and event inputs are switched on again. What activateBus answers is not judged.
    for (int32 index = 0; index < static_cast<int32>(subject.inputs.size()); ++index)
        subject.component.activateBus(kAudio, kInput, index, true);
    for (int32 index = 0; index < static_cast<int32>(subject.outputs.size()); ++index)
        subject.component.activateBus(kAudio, kOutput, index, true);
    for (int32 index = 0; index < subject.event_inputs; ++index)
        subject.component.activateBus(kEvent, kInput, index, true);
    return "terminate and initialize again";
}

// Switches the class on and off without processing a block between. Each cycle ends with
// setActive(false), so a pass leaves the class inactive, as the next check expects.
std::string check_activate_cycles(ClassSubject& subject)
{
    constexpr int kCycles = 4;
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    // Done once, before the first activation: VST 3 allows setupProcessing only while the
    // component is inactive. The cycles all reuse this setup.
    if (const tresult result = subject.processor.setupProcessing(setup); result != kResultOk)
        throw CheckFailure("setupProcessing refused 48000 Hz, 512 samples, 32-bit (" + result_text(result) + ")");
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        if (const tresult result = subject.component.setActive(true); result != kResultOk)
            throw CheckFailure("setActive(true) failed in cycle " + std::to_string(cycle) + " (" +
                               result_text(result) + ")");
        if (const tresult result = subject.component.setActive(false); result != kResultOk)
            throw CheckFailure("setActive(false) failed in cycle " + std::to_string(cycle) + " (" +
                               result_text(result) + ")");
    }
    return std::to_string(kCycles) + " cycles";
}

// Offers a sample size the class says it lacks, then processes in the normal way. What is tested
// is that the odd request leaves no damage behind.
std::string check_unsupported_setup(ClassSubject& subject)
{
    // For such a class the 64-bit setup would be a supported one, and the check would show
    // nothing.
    if (subject.processes_64)
        throw CheckSkipped("the class processes 64-bit samples");
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    // Kept for the detail only; accepting and refusing both pass. The verdict comes from the
    // 32-bit run below.
    const tresult refused = subject.processor.setupProcessing(setup);
    // Whatever it answered, the class still works as it says it does.
    ProcessingRun run(subject, Format{});
    run.blocks(4);
    return std::string("a 64-bit setup ") + (refused == kResultOk ? "accepted" : "refused") +
           ", then 4 blocks of 32-bit";
}

}  // namespace check
