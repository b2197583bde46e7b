// SPDX-License-Identifier: GPL-3.0-or-later
// The checks, in the order they run and are reported. Each takes the class
// from inactive to inactive; it gives its detail when it passes, throws
// CheckFailure when it fails and CheckSkipped when it does not apply.
#pragma once

#include "check/processing/subject.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace check {

class CheckSkipped : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using CheckFunction = std::string (*)(ClassSubject& subject);

struct Check
{
    std::string_view name;
    CheckFunction run;
};

// conformance.cpp
std::string check_bus_info(ClassSubject& subject);
std::string check_arrangements(ClassSubject& subject);
std::string check_parameter_info(ClassSubject& subject);
std::string check_initialize_twice(ClassSubject& subject);
std::string check_activate_cycles(ClassSubject& subject);
std::string check_unsupported_setup(ClassSubject& subject);
// processing_checks.cpp
std::string check_process_formats(ClassSubject& subject);
std::string check_block_sizes(ClassSubject& subject);
std::string check_silent_tail(ClassSubject& subject);
std::string check_no_output_changes(ClassSubject& subject);
std::string check_second_thread(ClassSubject& subject);
std::string check_inputs_untouched(ClassSubject& subject);
std::string check_instrument_notes(ClassSubject& subject);
// state_checks.cpp
std::string check_state_round_trip(ClassSubject& subject);
std::string check_controller_state(ClassSubject& subject);
// automation_checks.cpp
std::string check_automation_offsets(ClassSubject& subject);
std::string check_random_parameters(ClassSubject& subject);
std::string check_bypass(ClassSubject& subject);

// docs/man/plugin_check.1 has the same table: change both together.
inline constexpr Check kChecks[] = {
    {"bus-info", check_bus_info},
    {"arrangements", check_arrangements},
    {"parameter-info", check_parameter_info},
    {"initialize-twice", check_initialize_twice},
    {"activate-cycles", check_activate_cycles},
    {"unsupported-setup", check_unsupported_setup},
    {"process-formats", check_process_formats},
    {"block-sizes", check_block_sizes},
    {"silent-tail", check_silent_tail},
    {"no-output-changes", check_no_output_changes},
    {"second-thread", check_second_thread},
    {"inputs-untouched", check_inputs_untouched},
    {"instrument-notes", check_instrument_notes},
    {"state-round-trip", check_state_round_trip},
    {"controller-state", check_controller_state},
    {"automation-offsets", check_automation_offsets},
    {"random-parameters", check_random_parameters},
    {"bypass", check_bypass},
};

// The step after the checks that measures cost and real-time safety; it
// can be skipped by this name as a check can.
inline constexpr std::string_view kCostStep = "cost";

}  // namespace check
