// SPDX-License-Identifier: GPL-3.0-or-later
// Processing: noise in at many rates, block sizes and sample sizes, with
// and without the lists a host may leave out, from another thread; nothing
// but finite normal numbers out, the inputs left as they were.
#include "check/checks/checks.h"
#include "check/processing/processing_run.h"

#include "pluginterfaces/vst/ivstevents.h"

#include <exception>
#include <thread>
#include <vector>

namespace check {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The rates of the SDK validator's "Process Format" test, in its order; the
// outputs are judged at the usual ones, those from 22,050 Hz to 384,000 Hz.
// At the odd ones a filter may well blow up: there process must only
// return, as the validator has it.
constexpr double kSampleRates[] = {22050.,    32000.,    44100.,    48000.,     88200.,     96000.,
                                   192000.,   384000.,   1234.5678, 12345.678,  123456.78,  1234567.8};
constexpr int kBlocksPerRate = 4;
// More than 100 blocks in one activation, for what goes wrong only after a while.
constexpr int kBlocksPerSize = 128;
constexpr int kBlocksOfLargest = 16;
constexpr int kBlocksShort = 16;

std::vector<int32> sample_sizes(const ClassSubject& subject)
{
    std::vector<int32> sizes{kSample32};
    if (subject.processes_64)
        sizes.push_back(kSample64);
    return sizes;
}

}  // namespace

std::string check_process_formats(ClassSubject& subject)
{
    std::string refused;
    for (const double rate : kSampleRates) {
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        if (subject.processor.setupProcessing(setup) != kResultOk) {
            refused += (refused.empty() ? "" : ", ") + rate_text(rate);
            continue;
        }
        ProcessingRun run(subject, Format{rate, 512, kSample32});
        BlockInput input;
        input.judge_outputs = rate >= 22050.0 && rate <= 384000.0;
        run.blocks(kBlocksPerRate, input);
    }
    return std::to_string(std::size(kSampleRates)) + " rates" +
           (refused.empty() ? std::string() : "; refused by setupProcessing: " + refused + " Hz");
}

std::string check_block_sizes(ClassSubject& subject)
{
    constexpr int32 kSizes[] = {1, 32, 512, 4096};
    for (const int32 sample_size : sample_sizes(subject)) {
        for (const int32 size : kSizes) {
            ProcessingRun run(subject, Format{48000.0, size, sample_size});
            run.blocks(size == 4096 ? kBlocksOfLargest : kBlocksPerSize);
        }
        // Up to 512 samples, each block of another size.
        ProcessingRun run(subject, Format{48000.0, 512, sample_size});
        std::uint32_t next = 7;
        for (int i = 0; i < kBlocksPerSize; ++i) {
            next = next * 1103515245u + 12345u;
            run.block(static_cast<int32>(2 + (next >> 16) % 511));
        }
    }
    return subject.processes_64 ? "32- and 64-bit" : "32-bit";
}

std::string check_silent_tail(ClassSubject& subject)
{
    constexpr int kNoise = 16;
    constexpr int kSilence = 64;
    ProcessingRun run(subject, Format{});
    run.blocks(kNoise);
    BlockInput silent;
    silent.silence = true;
    run.blocks(kSilence, silent);
    return std::to_string(kNoise) + " blocks of noise, " + std::to_string(kSilence) + " of silence";
}

std::string check_no_output_changes(ClassSubject& subject)
{
    ProcessingRun run(subject, Format{});
    BlockInput bare;
    bare.output_changes = false;
    run.blocks(kBlocksShort, bare);
    return std::to_string(kBlocksShort) + " blocks without output parameter changes or event lists";
}

std::string check_second_thread(ClassSubject& subject)
{
    ProcessingRun run(subject, Format{});
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            run.blocks(kBlocksShort);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::to_string(kBlocksShort) + " blocks from a thread other than the one that activated it";
}

std::string check_inputs_untouched(ClassSubject& subject)
{
    if (subject.inputs.empty())
        throw CheckSkipped("no audio inputs");
    ProcessingRun run(subject, Format{});
    for (int i = 0; i < kBlocksShort; ++i)
        run.block(run.format().max_block, {}, true);
    return std::to_string(kBlocksShort) + " blocks, inputs and outputs in buffers of their own";
}

std::string check_instrument_notes(ClassSubject& subject)
{
    if (subject.event_inputs == 0)
        throw CheckSkipped("no event input");
    constexpr int kHeld = 8;
    ProcessingRun run(subject, Format{});
    EventList events(4);
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.sampleOffset = 16;
    on.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
    events.addEvent(on);
    BlockInput with_note;
    with_note.events = &events;
    run.block(512, with_note);
    run.blocks(kHeld);
    events.clear();
    Event off{};
    off.type = Event::kNoteOffEvent;
    off.sampleOffset = 100;
    off.noteOff = {0, 60, 0.0f, -1, 0.0f};
    events.addEvent(off);
    run.block(512, with_note);
    run.blocks(kHeld);
    return "note 60 on, " + std::to_string(kHeld) + " blocks, off, " + std::to_string(kHeld) + " blocks";
}

}  // namespace check
