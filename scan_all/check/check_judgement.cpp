// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/check/check_judgement.h"

#include "scan_all/process/signals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace scan_all {
namespace {

using nlohmann::ordered_json;

// The longest checker line taken: a class's checks and cost take a few
// kilobytes at most, whatever its parameters.
constexpr std::size_t kMaxCheckLineBytes = 16u << 20;

// How the checker ended in `stage`, as the check's detail says it: with
// the processing's sample rate and largest block, where it told them.
std::string how_it_ended(const ChildEnd& end, const ClassStage& stage)
{
    std::string how;
    if (end.timed_out)
        how = "ran past the time limit";
    else if (end.signal)
        how = "ended by signal " + signal_name(*end.signal);
    else
        how = "ended with exit status " + std::to_string(end.exit_status.value_or(0));
    if (stage.max_block > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.10g", stage.sample_rate);
        how += std::string(" at ") + rate + " Hz, block size " + std::to_string(stage.max_block);
    }
    return how;
}

bool is_string(const ordered_json& object, const char* key)
{
    const auto member = object.find(key);
    return member != object.end() && member->is_string();
}

// Whether `line` is a checker's object, as judge_check says.
bool usable(const ordered_json& line)
{
    if (!line.is_object() || !is_string(line, "path") || !line.contains("classes") || !line["classes"].is_array())
        return false;
    return std::all_of(line["classes"].begin(), line["classes"].end(), [](const ordered_json& one) {
        if (!one.is_object() || !is_string(one, "uid") || !one.contains("checks") || !one["checks"].is_array())
            return false;
        return std::all_of(one["checks"].begin(), one["checks"].end(), [](const ordered_json& check) {
            if (!check.is_object() || !is_string(check, "name") || !is_string(check, "result")
                || !is_string(check, "detail"))
                return false;
            const std::string& result = check["result"].get_ref<const std::string&>();
            return result == "pass" || result == "fail" || result == "skip";
        });
    });
}

// Each culprit's check, which this run skipped, as the run that it ended.
void put_culprits(ordered_json& line, const std::vector<CheckCulprit>& culprits)
{
    for (ordered_json& one : line["classes"]) {
        for (ordered_json& check : one["checks"]) {
            const auto culprit = std::find_if(culprits.begin(), culprits.end(), [&](const CheckCulprit& named) {
                return named.uid == one["uid"] && named.check == check["name"];
            });
            if (culprit != culprits.end() && check["result"] == "skip") {
                check["result"] = "fail";
                check["detail"] = culprit->detail;
            }
        }
    }
}

// The object of a checker's stdout `out`, or none.
std::optional<std::string> object_of(const std::string& out, bool complete, const std::vector<CheckCulprit>& culprits)
{
    if (!complete || out.size() > kMaxCheckLineBytes || out.empty() || out.back() != '\n'
        || out.find('\n') != out.size() - 1)
        return std::nullopt;
    ordered_json line = ordered_json::parse(out, nullptr, false);
    if (line.is_discarded() || !usable(line))
        return std::nullopt;
    put_culprits(line, culprits);
    return line.dump();
}

}  // namespace

ScanOutcome judge_check(std::string_view, ChildOutput child, const std::vector<CheckCulprit>& culprits)
{
    ScanOutcome outcome;
    const ChildEnd& end = child.end;
    const std::optional<Verdict>& verdict = child.verdict;
    if (end.timed_out || end.signal || end.exit_status != 0) {
        outcome.check = CheckMembers{"null", end.timed_out ? check_end::kTimeout : check_end::kCrashed};
        // Only a check can be skipped: an end in the steps that make the
        // instance would come again.
        if (verdict && verdict->in_class && verdict->in_class->is_check) {
            const ClassStage& stage = *verdict->in_class;
            outcome.check_culprit = CheckCulprit{std::string(stage.uid.begin(), stage.uid.end()),
                                                 std::string(stage.step), how_it_ended(end, stage), end.timed_out};
        }
        return outcome;
    }
    if (verdict && verdict->kind == Verdict::Kind::failed) {
        outcome.check = CheckMembers{"null", check_end::kNotLoaded};
        return outcome;
    }
    std::optional<std::string> object;
    if (!verdict || verdict->kind == Verdict::Kind::checked)
        object = object_of(child.out, child.stdout_complete, culprits);
    outcome.check = object ? CheckMembers{std::move(*object), check_end::kChecked} : CheckMembers{"null", check_end::kBadCheck};
    return outcome;
}

CheckMembers not_checked()
{
    return CheckMembers{"null", check_end::kNotChecked};
}

}  // namespace scan_all
