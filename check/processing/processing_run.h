// SPDX-License-Identifier: GPL-3.0-or-later
// A class set up, activated and processing, fed noise block by block, its
// outputs looked at after each block.
#pragma once

#include "check/processing/subject.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct Format
{
    double sample_rate = 48000.0;
    Steinberg::int32 max_block = 512;
    Steinberg::int32 sample_size = Steinberg::Vst::kSample32;
};

// "48000 Hz, 512 samples, 32-bit".
std::string format_text(const Format& format);

// What a block is given beside the audio.
struct BlockInput
{
    Steinberg::Vst::ParameterChanges* changes = nullptr;  // null: an empty list
    Steinberg::Vst::EventList* events = nullptr;          // null: an empty list
    bool output_changes = true;  // false: no output parameter changes, no event lists at all
    bool silence = false;        // silent inputs instead of noise
    bool judge_outputs = true;   // false: what comes out is not looked at
};

// setupProcessing(format), setActive(true) and setProcessing(true) when made
// (throws CheckFailure when one of them fails), the reverse when it goes.
class ProcessingRun
{
public:
    ProcessingRun(ClassSubject& subject, const Format& format);
    ~ProcessingRun();
    ProcessingRun(const ProcessingRun&) = delete;
    ProcessingRun& operator=(const ProcessingRun&) = delete;

    // Processes one block of `samples` (at most max_block), counting what
    // process allocates and locks on this thread. Throws CheckFailure when
    // process refuses the block or an output holds a NaN, an infinity or a
    // subnormal; with `inputs_kept`, also when an input was written to.
    void block(Steinberg::int32 samples, const BlockInput& input = {}, bool inputs_kept = false);

    // `count` blocks of max_block samples.
    void blocks(int count, const BlockInput& input = {});

    const Format& format() const noexcept { return format_; }
    int blocks_done() const noexcept { return blocks_done_; }

private:
    struct Buffers
    {
        std::vector<std::vector<double>> channels;  // as floats or doubles, by the sample size
        std::vector<void*> pointers;
    };

    void fill_inputs(Steinberg::int32 samples, bool silence);
    void look_at_outputs(Steinberg::int32 samples) const;
    void look_at_inputs(Steinberg::int32 samples) const;
    std::string where() const;

    ClassSubject& subject_;
    Format format_;
    std::vector<Buffers> inputs_;
    std::vector<Buffers> outputs_;
    std::vector<Buffers> input_copies_;
    std::vector<Steinberg::Vst::AudioBusBuffers> input_buses_;
    std::vector<Steinberg::Vst::AudioBusBuffers> output_buses_;
    Steinberg::Vst::ParameterChanges empty_changes_;
    Steinberg::Vst::ParameterChanges output_changes_;
    Steinberg::Vst::EventList empty_events_;
    Steinberg::Vst::EventList output_events_;
    Steinberg::Vst::ProcessContext context_{};
    std::uint32_t noise_ = 0x12345678u;
    int blocks_done_ = 0;
    bool active_ = false;
};

}  // namespace check
