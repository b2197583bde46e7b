// SPDX-License-Identifier: GPL-3.0-or-later
// What a program that runs a module's code tells on its verdict channel, a
// pipe of the scan's own, apart from the standard streams that module code
// writes to as well. Each record is one line, written at once:
//   plugin_scan_module  one record, after the module is released:
//                       "verdict loaded N" (N audio classes) or "verdict failed REASON"
//   plugin_probe        "stage loaded" once the module is loaded, "stage UID STEP" as each
//                       audio class goes through its steps, "stage unload" once its line is
//                       written and before the module is released, and last, after the
//                       release, "verdict described" or "verdict failed REASON"
//   plugin_check        as plugin_probe, and "stage UID CHECK" before each check of a class
//                       (plugin_check(1)), "stage UID CHECK RATE BLOCK" as it sets up each
//                       processing in it, without "stage unload"; last "verdict checked" or
//                       "verdict failed REASON"
// No record comes when module code ended the program, crashed it or hung.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scan_all {

// The class step that a probe told last, where it did not tell the class
// done: where it was when it ended.
struct ClassStage
{
    std::array<char, 32> uid;  // as the records write it
    std::string_view step;     // a word of kSteps ("initialize") or, for plugin_check, a check's name
    bool is_check = false;     // a check of plugin_check's (or its cost step): --skip-check can skip it
    double sample_rate = 0;    // of the check's processing last set up, as told; 0: none told
    std::size_t max_block = 0;
};

struct Verdict
{
    enum class Kind
    {
        none,       // no usable verdict: none came, or the records broke the form above
        loaded,     // the scanner loaded the module and reported `classes` audio classes
        described,  // the probe described the module
        checked,    // the checker checked the module
        failed,     // the module could not be loaded: `reason`
    };
    Kind kind = Kind::none;
    std::size_t classes = 0;
    std::string_view reason;     // failed: a word of failure_reason.h
    bool module_loaded = false;  // the probe's "stage loaded" came
    bool unloading = false;      // the probe's "stage unload" came: its line is written
    std::optional<ClassStage> in_class = std::nullopt;  // the probe's class step not told done, if any
};

// Reads a channel's records as they come, holding at most one that is not
// yet whole.
class VerdictReader
{
public:
    enum class Teller
    {
        scanner,  // plugin_scan_module
        probe,    // plugin_probe
        checker,  // plugin_check
    };

    explicit VerdictReader(Teller teller) noexcept : teller_(teller) {}

    // The bytes that came on the channel, in order, in pieces of any size.
    void take(std::string_view bytes);

    // What the records told, once the channel has ended: a verdict that
    // came alone where the teller writes one, last, and in the form above;
    // else none (a record cut short, one of another form, one too many).
    Verdict verdict() const noexcept;

private:
    void record(std::string_view line) noexcept;

    Teller teller_;
    std::string partial_;   // the start of a record not yet whole
    Verdict told_;          // the verdict, when one came
    bool module_loaded_ = false;
    bool unloading_ = false;
    std::optional<ClassStage> in_class_;
    bool broken_ = false;   // a record broke the form
};

}  // namespace scan_all
