// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter changes while processing: at offsets within a block, random
// values, the bypass.
#include "check/checks/checks.h"
#include "check/processing/processing_run.h"

#include <algorithm>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr size_t kMostParameters = 128;  // the first ones written to, for a bounded block

// The bypass is left out because check_bypass drives it alone. Ids keep the order of
// subject.parameters; once 128 are held, the rest are passed over. An empty result makes the
// callers skip their check.
std::vector<ParamID> writable(const ClassSubject& subject)
{
    std::vector<ParamID> ids;
    for (const ParameterInfo& info : subject.parameters) {
        if (is_writable(info) && !(info.flags & ParameterInfo::kIsBypass) && ids.size() < kMostParameters)
            ids.push_back(info.id);
    }
    return ids;
}

// Adds one point to the queue for id. index and point only receive positions that nobody here
// reads. When no queue is given, the point is dropped without an error.
void add_point(ParameterChanges& changes, ParamID id, int32 offset, ParamValue value)
{
    int32 index = 0;
    if (IParamValueQueue* queue = changes.addParameterData(id, index)) {
        int32 point = 0;
        queue->addPoint(offset, value, point);
    }
}

}  // namespace

std::string check_automation_offsets(ClassSubject& subject)
{
    const std::vector<ParamID> ids = writable(subject);
    if (ids.empty())
        throw CheckSkipped("no automatable parameter");
    constexpr int kBlocks = 8;
    constexpr int32 kOffsets[] = {0, 127, 256, 511};
    ProcessingRun run(subject, Format{});
    ParameterChanges changes(static_cast<int32>(ids.size()));
    BlockInput input;
    // input holds a pointer to changes, so refilling changes before a block is enough to alter
    // what that block receives.
    input.changes = &changes;
    for (int block = 0; block < kBlocks; ++block) {
        // Without this the points of the block before would still be in the queues and be sent
        // again.
        changes.clearQueue();
        for (const ParamID id : ids) {
            // Offsets are added in ascending order, 511 being the last sample of a 512-sample
            // block. The values rotate by one place per block: block 0 gives 0, 1/3, 2/3, 1 and
            // block 1 gives 1/3, 2/3, 1, 0.
            for (size_t point = 0; point < std::size(kOffsets); ++point)
                add_point(changes, id, kOffsets[point], ((block + point) % 4) / 3.0);
        }
        run.block(512, input);
    }
    return std::to_string(ids.size()) + " parameters, points at samples 0, 127, 256 and 511 of " +
           std::to_string(kBlocks) + " blocks";
}

std::string check_random_parameters(ClassSubject& subject)
{
    const std::vector<ParamID> ids = writable(subject);
    if (ids.empty())
        throw CheckSkipped("no automatable parameter");
    constexpr int kBlocks = 32;
    ProcessingRun run(subject, Format{});
    ParameterChanges changes(static_cast<int32>(ids.size()));
    BlockInput input;
    input.changes = &changes;
    std::uint32_t random = 0x9e3779b9u;
    for (int block = 0; block < kBlocks; ++block) {
        changes.clearQueue();
        for (const ParamID id : ids) {
            // Unsigned arithmetic wraps at 32 bits by definition. The seed is fixed, so a failing
            // run can be repeated with the same values.
            random = random * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 - 1 give a value from 0 to 1, both ends included.
            const ParamValue value = static_cast<double>(random >> 8) / 16777215.0;
            add_point(changes, id, 0, value);
        }
        run.block(512, input);
    }
    return std::to_string(ids.size()) + " parameters, random values in each of " + std::to_string(kBlocks) +
           " blocks";
}

std::string check_bypass(ClassSubject& subject)
{
    const auto bypass = std::find_if(subject.parameters.begin(), subject.parameters.end(),
                                     [](const ParameterInfo& info) { return info.flags & ParameterInfo::kIsBypass; });
    if (bypass == subject.parameters.end())
        throw CheckSkipped("no bypass parameter");
    constexpr int kBlocks = 8;
    ProcessingRun run(subject, Format{});
    ParameterChanges changes(1);
    BlockInput input;
    input.changes = &changes;
    // On first, then off, so the class is not left bypassed. Each value is sent once, at sample 0
    // of a single block.
    for (const ParamValue value : {1.0, 0.0}) {
        changes.clearQueue();
        add_point(changes, bypass->id, 0, value);
        run.block(512, input);
        // The blocks that follow carry an empty change list, so the class has to keep the bypass
        // state by itself. With the block that sent it, that makes 1 + 8 = 9 blocks for each
        // value.
        changes.clearQueue();
        run.blocks(kBlocks, input);
    }
    return "bypass on for " + std::to_string(kBlocks + 1) + " blocks, then off";
}

}  // namespace check
