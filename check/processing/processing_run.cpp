// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/processing/processing_run.h"

#include "check/realtime/realtime_count.h"

#include "probe/plugin_instance.h"

#include <cmath>
#include <cstring>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Runs a class at one format, feeding it noise or silence block by block and judging what comes
// back. The constructor builds the buffers before it sets the class up and activates it; the
// destructor stops processing and then deactivates. Between them block() fills the inputs, clears
// the outputs and lists, calls process, and then looks at the buffers, with CheckFailure as the
// way out. Samples lie in vectors of double at either sample size, read and written as packed
// floats in a 32-bit run. The noise, the project time and the block count carry on from block to
// block.
const char* kind_of(double value)
{
    if (std::isnan(value))
        return "a NaN";
    if (std::isinf(value))
        return "an infinity";
    // Reached by elimination, for values is_bad has already refused. A float subnormal such as
    // 1e-40 becomes a normal number when widened to double, so testing for it here would miss it;
    // is_bad therefore looks at the sample in its own type.
    return "a subnormal";
}

template <typename Sample>
bool is_bad(Sample value)
{
    const int kind = std::fpclassify(value);
    return kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL;
}

}  // namespace

std::string format_text(const Format& format)
{
    return rate_text(format.sample_rate) + " Hz, " + std::to_string(format.max_block) + " samples, " +
           (format.sample_size == kSample64 ? "64-bit" : "32-bit");
}

ProcessingRun::ProcessingRun(ClassSubject& subject, const Format& format)
    : subject_(subject), format_(format), empty_changes_(0), output_changes_(64), empty_events_(0),
      output_events_(512)
{
    const auto make = [&](const std::vector<AudioBus>& buses, std::vector<Buffers>& buffers,
                          std::vector<AudioBusBuffers>& described) {
        for (const AudioBus& bus : buses) {
            Buffers made;
            for (int32 channel = 0; channel < bus.channels; ++channel)
                made.channels.emplace_back(static_cast<size_t>(format.max_block), 0.0);
            for (std::vector<double>& channel : made.channels)
                made.pointers.push_back(channel.data());
            // Moving a Buffers hands over its heap arrays, so the channel pointers stay good, also
            // when the vector of buses grows. Resizing a channel later would break them.
            buffers.push_back(std::move(made));
        }
        for (Buffers& bus : buffers) {
            AudioBusBuffers bus_buffers{};
            bus_buffers.numChannels = static_cast<int32>(bus.channels.size());
            // channelBuffers32 and channelBuffers64 share a union, so this one assignment serves
            // both sample sizes.
            bus_buffers.channelBuffers32 = reinterpret_cast<Sample32**>(bus.pointers.data());
            described.push_back(bus_buffers);
        }
    };
    make(subject.inputs, inputs_, input_buses_);
    make(subject.outputs, outputs_, output_buses_);
    // Only the channels of the copies are of use: their copied pointers still name the memory of
    // inputs_.
    input_copies_ = inputs_;

    if (subject.on_format)
        subject.on_format(format.sample_rate, format.max_block);
    ProcessSetup setup{kRealtime, format.sample_size, format.max_block, format.sample_rate};
    if (const tresult result = subject.processor.setupProcessing(setup); result != kResultOk)
        throw CheckFailure("setupProcessing refused " + format_text(format) + " (" + probe::result_text(result) + ")");
    if (const tresult result = subject.component.setActive(true); result != kResultOk)
        throw CheckFailure("setActive(true) failed at " + format_text(format) + " (" + probe::result_text(result) +
                           ")");
    active_ = true;
    subject.processor.setProcessing(true);
    context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context_.sampleRate = format.sample_rate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
}

ProcessingRun::~ProcessingRun()
{
    if (!active_)
        return;
    // A destructor that let an exception out while a CheckFailure unwinds would end the program.
    try {
        subject_.processor.setProcessing(false);
        subject_.component.setActive(false);
    } catch (...) {
        // The class is given up as it is; the check's result stands.
    }
}

void ProcessingRun::fill_inputs(int32 samples, bool silence)
{
    for (Buffers& bus : inputs_) {
        for (std::vector<double>& channel : bus.channels) {
            for (int32 i = 0; i < samples; ++i) {
                // Stepped for silence too, so the noise of a later block does not depend on which
                // earlier ones were silent. The top 24 bits give -0.5 up to just below 0.5:
                // 0x80000000 >> 8 is 8388608, which comes out as 0. Each value fits a float
                // exactly.
                noise_ = noise_ * 1664525u + 1013904223u;
                const double value = silence ? 0.0 : (static_cast<double>(noise_ >> 8) / 16777216.0 - 0.5);
                if (format_.sample_size == kSample64)
                    channel[i] = value;
                else
                    reinterpret_cast<float*>(channel.data())[i] = static_cast<float>(value);
            }
        }
    }
}

std::string ProcessingRun::where() const
{
    // blocks_done_ grows only after a block has passed, so the one under way is the next, counted
    // from 1. The size named is the format's max_block, even when the block is shorter.
    return "block " + std::to_string(blocks_done_ + 1) + " (" + format_text(format_) + ")";
}

void ProcessingRun::look_at_outputs(int32 samples) const
{
    for (size_t bus = 0; bus < outputs_.size(); ++bus) {
        for (size_t channel = 0; channel < outputs_[bus].channels.size(); ++channel) {
            const std::vector<double>& data = outputs_[bus].channels[channel];
            for (int32 i = 0; i < samples; ++i) {
                const double value = format_.sample_size == kSample64
                                         ? data[i]
                                         : reinterpret_cast<const float*>(data.data())[i];
                const bool bad = format_.sample_size == kSample64
                                     ? is_bad(data[i])
                                     : is_bad(reinterpret_cast<const float*>(data.data())[i]);
                if (bad)
                    throw CheckFailure(std::string(kind_of(value)) + " in output bus " + std::to_string(bus) +
                                       " channel " + std::to_string(channel) + " at sample " + std::to_string(i) +
                                       " of " + where());
            }
        }
    }
}

void ProcessingRun::look_at_inputs(int32 samples) const
{
    // 100 samples make 400 bytes in a 32-bit run and 800 in a 64-bit one; what lies past them is
    // not compared. The comparison is of bits, so 0.0 turned into -0.0 counts as written to.
    const size_t bytes = static_cast<size_t>(samples) * (format_.sample_size == kSample64 ? 8 : 4);
    for (size_t bus = 0; bus < inputs_.size(); ++bus) {
        for (size_t channel = 0; channel < inputs_[bus].channels.size(); ++channel) {
            if (std::memcmp(inputs_[bus].channels[channel].data(), input_copies_[bus].channels[channel].data(),
                            bytes) != 0)
                throw CheckFailure("input bus " + std::to_string(bus) + " channel " + std::to_string(channel) +
                                   " written to in " + where());
        }
    }
}

void ProcessingRun::block(int32 samples, const BlockInput& input, bool inputs_kept)
{
    fill_inputs(samples, input.silence);
    if (inputs_kept) {
        for (size_t bus = 0; bus < inputs_.size(); ++bus)
            for (size_t channel = 0; channel < inputs_[bus].channels.size(); ++channel)
                input_copies_[bus].channels[channel] = inputs_[bus].channels[channel];
    }
    // Without this, a class that leaves an output alone would be judged on the block before.
    for (Buffers& bus : outputs_)
        for (std::vector<double>& channel : bus.channels)
            std::fill(channel.begin(), channel.end(), 0.0);
    for (AudioBusBuffers& bus : output_buses_)
        bus.silenceFlags = 0;
    for (AudioBusBuffers& bus : input_buses_)
        bus.silenceFlags = input.silence ? ~uint64(0) : 0;
    // The empty lists are cleared as well, since the class gets pointers to them and may have
    // added something.
    output_changes_.clearQueue();
    output_events_.clear();
    empty_changes_.clearQueue();
    empty_events_.clear();

    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = format_.sample_size;
    data.numSamples = samples;
    data.numInputs = static_cast<int32>(input_buses_.size());
    data.numOutputs = static_cast<int32>(output_buses_.size());
    data.inputs = input_buses_.empty() ? nullptr : input_buses_.data();
    data.outputs = output_buses_.empty() ? nullptr : output_buses_.data();
    data.inputParameterChanges = input.changes ? input.changes : &empty_changes_;
    if (input.output_changes) {
        data.outputParameterChanges = &output_changes_;
        data.inputEvents = input.events ? input.events : &empty_events_;
        data.outputEvents = &output_events_;
    } else {
        // The output lists stay null, as ProcessData sets them, and so does inputEvents unless the
        // caller gave events.
        data.inputEvents = input.events;
    }
    data.processContext = &context_;

    // Counting encloses process alone, which keeps the run's own buffer work and error texts out
    // of the counts.
    start_counting();
    const tresult result = subject_.processor.process(data);
    stop_counting();
    if (result != kResultOk)
        throw CheckFailure("process failed (" + probe::result_text(result) + ") in " + where());
    if (input.judge_outputs)
        look_at_outputs(samples);
    if (inputs_kept)
        look_at_inputs(samples);
    // A block that threw moves neither the time nor the count. Two blocks of 512 put the next one
    // at sample 1024.
    context_.projectTimeSamples += samples;
    ++blocks_done_;
}

void ProcessingRun::blocks(int count, const BlockInput& input)
{
    for (int i = 0; i < count; ++i)
        block(format_.max_block, input);
}

}  // namespace check
