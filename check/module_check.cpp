// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/module_check.h"

#include "check/checks/checks.h"
#include "check/processing/processing_run.h"
#include "check/realtime/realtime_count.h"
#include "check/processing/subject.h"
#include "module_process/verdict_channel.h"

#include "probe/plugin_instance.h"
#include "probe/stages.h"

#include "scanlib/class_reader.h"
#include "scanlib/module_open.h"
#include "scanlib/uid_text.h"
#include "text/utf8.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/hosting/module.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace check {
namespace {

// A count made in process, or null where this build does not count.
nlohmann::ordered_json counted(std::uint64_t count)
{
    // Null in the JSON keeps "not counted" apart from a true count of 0.
    if (!kCountsInProcess)
        return nullptr;
    return count;
}

using namespace Steinberg;
using textlib::to_utf8_lossy;
using VST3::Hosting::ClassInfo;
using VST3::Hosting::Module;

// At 512 samples and 48 kHz this is 200 * 512 / 48000, about 2.1 seconds of audio.
constexpr int kCostBlocks = 200;

// Sends one line, "stage", the uid and the step, before the step starts, so the last line received
// names the step that was running. A closed channel makes it do nothing.
void tell(const plugin_scanner::VerdictChannel& channel, const std::string& uid, std::string_view step) noexcept
{
    if (!channel.is_open())
        return;
    try {
        channel.send("stage " + uid + " " + std::string(step) + "\n");
    } catch (const std::exception&) {
        // No memory for the record: the caller reads the step before.
    }
}

// Turns each way a check can end into a result, so that one failing check does not stop those
// after it. The result starts as "pass" and is changed only by an exception.
CheckResult run_check(const Check& check, ClassSubject& subject)
{
    CheckResult result{std::string(check.name), "pass", {}};
    const std::optional<std::string> failure = probe::failure_of([&] {
        // The inner handlers take the two exceptions the checks throw on purpose. Whatever else
        // failure_of catches comes back as text and counts as a fail.
        try {
            result.detail = check.run(subject);
        } catch (const CheckFailure& failed) {
            result.result = "fail";
            result.detail = failed.what();
        } catch (const CheckSkipped& skipped) {
            result.result = "skip";
            result.detail = skipped.what();
        }
    });
    if (failure) {
        result.result = "fail";
        result.detail = *failure;
    }
    // The text can contain what the module supplied, and dump() throws on invalid UTF-8.
    result.detail = to_utf8_lossy(result.detail);
    return result;
}

// Counts only time this thread spent on a CPU. Waiting and being preempted are left out, and so is
// work the class hands to threads of its own.
double cpu_seconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// kCostBlocks of noise at 48 kHz and 512 samples, each block timed on this
// thread's CPU clock, the allocations and locks of process counted.
void measure(ClassSubject& subject, ClassReport& report)
{
    const Format format{48000.0, 512, Vst::kSample32};
    std::vector<double> factors;
    // The result is dropped on purpose: counts from the checks before must not be added to those
    // of this run.
    take_counts();
    probe::failure_of([&] {
        try {
            ProcessingRun run(subject, format);
            for (int i = 0; i < kCostBlocks; ++i) {
                const double start = cpu_seconds();
                run.block(format.max_block);
                // CPU time divided by the time the block lasts. A block of 512 samples at 48 kHz
                // lasts 10.67 ms, so 1 ms of CPU time gives about 0.094, and 1.0 would use up the
                // whole block.
                factors.push_back((cpu_seconds() - start) * format.sample_rate / format.max_block);
            }
        } catch (const CheckFailure&) {
            // A class that cannot process has no cost; its checks say why.
        }
    });
    const RealtimeCounts counts = take_counts();
    // A run cut short by an exception has fewer factors. Neither cost nor realtime is then set,
    // and both appear as null in the report.
    if (static_cast<int>(factors.size()) != kCostBlocks)
        return;
    // Sorting gives both figures: index 100 of 200, the upper of the two middle values, as the
    // median, and the last as the maximum.
    std::sort(factors.begin(), factors.end());
    report.cost = Cost{format.sample_rate, format.max_block, kCostBlocks, factors[factors.size() / 2],
                       factors.back()};
    report.realtime = Realtime{kCostBlocks, counts.allocations, counts.frees, counts.mutex_locks};
}

// Runs all checks and the cost step on one instance, in table order, so each check meets the class
// as the one before left it. Results go straight into report, and those already made survive a
// later failure.
void check_class(IPluginFactory& factory, const ClassInfo& info, const SkipList& skipped, const plugin_scanner::VerdictChannel& channel, ClassReport& report)
{
    const probe::ClassStages stages(channel, report.uid);
    // The keys have the form UID:CHECK, with the uid spelled as in the report.
    const auto is_skipped = [&](std::string_view name) {
        return skipped.count(report.uid + ":" + std::string(name)) != 0;
    };
    const std::optional<std::string> failure = probe::failure_of([&] {
        // Created inside failure_of, so that a class that cannot be instantiated gets an
        // instance_error and the next class still has its turn.
        probe::PluginInstance instance(factory, info.ID().data(), stages);
        ClassSubject subject(instance);
        std::string_view current;  // the check that runs
        // Adds the sample rate and block size to the running step's name, so a check that tries
        // many formats can be placed more exactly. It reads current by reference, which is why
        // current is set before each step.
        subject.on_format = [&](double sample_rate, int32 max_block) {
            tell(channel, report.uid, std::string(current) + " " + rate_text(sample_rate) + " " + std::to_string(max_block));
        };
        for (const Check& check : kChecks) {
            if (is_skipped(check.name)) {
                // A check left out still gets its entry. That keeps report.checks in step with
                // kChecks, which the filling-up after a failure relies on.
                report.checks.push_back({std::string(check.name), "skip", "skipped"});
                continue;
            }
            current = check.name;
            tell(channel, report.uid, check.name);
            report.checks.push_back(run_check(check, subject));
        }
        if (!is_skipped(kCostStep)) {
            current = kCostStep;
            tell(channel, report.uid, kCostStep);
            measure(subject, report);
        }
    });
    if (failure) {
        report.instance_error = to_utf8_lossy(*failure);
        // Starts at the first check without a result. If the instance could not be made that is
        // index 0, and all 18 entries are filled in; if 5 results exist, it starts at the sixth.
        for (size_t index = report.checks.size(); index < std::size(kChecks); ++index)
            report.checks.push_back({std::string(kChecks[index].name), "skip", "no instance"});
    }
    // Reached after success and failure alike, and only once the instance, local to the lambda
    // above, has been destroyed.
    stages.enter(probe::Step::done);
}

std::vector<ClassReport> check_classes(const Module& module, const char* path, vst3_gui::Diagnostics& diagnostics,
                                       const SkipList& skipped, const plugin_scanner::VerdictChannel& channel)
{
    std::vector<ClassReport> reports;
    const VST3::Hosting::PluginFactory factory = module.getFactory();
    // Without a factory there are no classes to report, and the caller is not told that the module
    // loaded.
    if (!factory.get())
        return reports;
    probe::tell_loaded(channel);
    // Only a reference: factory above owns the object and has to outlive the loop.
    IPluginFactory& plugin_factory = *factory.get();
    const std::string factory_vendor = to_utf8_lossy(vst3_gui::read_factory_fields(plugin_factory).vendor);
    const int32 count = vst3_gui::class_count(plugin_factory, path, diagnostics);
    for (const ClassInfo& info : vst3_gui::read_all_class_infos(plugin_factory, count)) {
        // Other categories, such as separate edit controllers, get no report of their own.
        if (info.category() != kVstAudioEffectClass)
            continue;
        ClassReport report;
        report.uid = vst3_gui::uid_text(info.ID().data());
        report.name = to_utf8_lossy(info.name());
        // A class may leave its vendor empty; the factory's vendor then stands for it.
        report.vendor = info.vendor().empty() ? factory_vendor : to_utf8_lossy(info.vendor());
        for (const std::string& subcategory : info.subCategories())
            report.subcategories.push_back(to_utf8_lossy(subcategory));
        check_class(plugin_factory, info, skipped, channel, report);
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace

ModuleReport check_module(const std::string& path, const SkipList& skipped,
                          const plugin_scanner::VerdictChannel& channel)
{
    ModuleReport report;
    report.path = to_utf8_lossy(path);
    vst3_gui::Diagnostics diagnostics(nullptr, nullptr);  // the loader's lines go to stderr
    // Declared outside the lambda so the reports outlast the module. They hold copies of the
    // texts, not pointers into it.
    std::vector<ClassReport> classes;
    report.reason = vst3_gui::with_module(
        path.c_str(),
        [&](const Module& module) { classes = check_classes(module, path.c_str(), diagnostics, skipped, channel); },
        diagnostics);
    // If the module could not be read, the list stays empty and reason tells why.
    if (report.reason == VST3_GUI_REASON_NONE)
        report.classes = std::move(classes);
    // Read last, since both loading and reading the classes write to diagnostics.
    report.diagnostic_error = diagnostics.error();
    return report;
}

std::string report_line(const ModuleReport& report)
{
    using nlohmann::ordered_json;
    // Keeps keys in the order they are inserted, so the order of the assignments below is the
    // order in the output.
    ordered_json line;
    line["path"] = report.path;
    line["classes"] = ordered_json::array();
    for (const ClassReport& described : report.classes) {
        ordered_json one;
        one["uid"] = described.uid;
        one["name"] = described.name;
        one["vendor"] = described.vendor;
        one["subcategories"] = described.subcategories;
        // This key is present only after a failure, whereas cost and realtime are always written,
        // as null when there is nothing to tell.
        if (described.instance_error)
            one["instance_error"] = *described.instance_error;
        one["checks"] = ordered_json::array();
        for (const CheckResult& check : described.checks)
            one["checks"].push_back({{"name", check.name}, {"result", check.result}, {"detail", check.detail}});
        if (described.cost)
            one["cost"] = {{"sample_rate", described.cost->sample_rate},
                           {"block_size", described.cost->block_size},
                           {"blocks", described.cost->blocks},
                           {"median_realtime_factor", described.cost->median_realtime_factor},
                           {"max_realtime_factor", described.cost->max_realtime_factor}};
        else
            one["cost"] = nullptr;
        if (described.realtime)
            one["realtime"] = {{"blocks", described.realtime->blocks},
                               {"allocations", counted(described.realtime->allocations)},
                               {"frees", counted(described.realtime->frees)},
                               {"mutex_locks", counted(described.realtime->mutex_locks)}};
        else
            one["realtime"] = nullptr;
        line["classes"].push_back(std::move(one));
    }
    // Without an indent argument dump() writes no line breaks and escapes those inside strings, so
    // the result is one line. The caller adds the newline at its end.
    return line.dump();
}

}  // namespace check
