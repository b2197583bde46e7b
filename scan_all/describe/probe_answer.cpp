// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_answer.h"

#include "description/description_json.h"
#include "report/report.h"
#include "text/utf8.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace scan_all {
namespace {

// Whether JSON whitespace stands between the tokens of `line`: the probe
// writes none, and a carriage return there would pass into the output line.
bool has_bytes_between_tokens(std::string_view line) noexcept
{
    // Whitespace within a string is part of a value and does not count. This pass checks no
    // syntax; that is left to check_line().
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while in "a\\" the second backslash is skipped and the quote after it does.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// Keeps what the report needs of the line as it is checked: the audio
// classes, whether the module was loaded, whether a class failed.
class AnswerReader final : public description::LineVisitor
{
public:
    // The path is brought to UTF-8 once, and that form serves both for the comparison with the
    // line's path and as the path of each plugin.
    AnswerReader(std::string_view path, const std::vector<ProbeCulprit>& culprits)
        : path_(textlib::to_utf8_lossy(path)), culprits_(culprits)
    {
    }

    std::vector<plugin_scanner::ScannedPlugin>& plugins() noexcept { return plugins_; }
    bool loaded() const noexcept { return loaded_; }
    bool instantiation_failed() const noexcept { return instantiation_failed_; }

    void text(Text which, std::string& value) override
    {
        switch (which) {
        case Text::path:
            // The throw leaves check_line() and is caught in read_probe_answer(), which refuses
            // the whole line.
            if (value != path_)
                throw description::LineError("its path is not the module's");
            break;
        case Text::uid: class_.plugin.uid = std::move(value); break;
        // The other members are collected whatever the category is, and class_ends() decides
        // whether to keep them, so the order in which they arrive does not matter.
        case Text::category: class_.audio = value == kVstAudioEffectClass; break;
        case Text::name: class_.plugin.name = std::move(value); break;
        case Text::vendor: class_.plugin.vendor = std::move(value); break;
        case Text::subcategory:
            // The count, not the text so far, decides on the separator, so an empty first
            // subcategory keeps its place: "" and "Fx" give "|Fx".
            if (class_.subcategories++ > 0)
                class_.plugin.subcategories += '|';
            class_.plugin.subcategories += value;
            break;
        case Text::audio_error: class_.audio_error = true; break;
        }
    }
    void factory(bool present) override { loaded_ = present; }
    // Starts from a fresh Class, since class_ends() may have moved the last one's plugin out and
    // its flags and count would carry over.
    void class_begins() override { class_ = Class{}; }
    void class_ends() override
    {
        if (!class_.audio)
            return;
        // This needs the uid, so it comes before the plugin is moved away. One failed audio class
        // is enough to set the flag for the module, but an error of a class that the culprits name
        // does not count.
        instantiation_failed_ |= class_.audio_error && !is_culprit(class_.plugin.uid);
        class_.plugin.path = path_;
        plugins_.push_back(std::move(class_.plugin));
    }

private:
    bool is_culprit(const std::string& uid) const noexcept
    {
        return std::any_of(culprits_.begin(), culprits_.end(),
                           [&](const ProbeCulprit& culprit) { return culprit.uid == uid; });
    }

    // The class being read.
    struct Class
    {
        plugin_scanner::ScannedPlugin plugin;
        std::size_t subcategories = 0;
        bool audio = false;
        bool audio_error = false;
    };

    std::string path_;
    // Held by reference: the caller's vector must outlive the reader.
    const std::vector<ProbeCulprit>& culprits_;
    Class class_;
    std::vector<plugin_scanner::ScannedPlugin> plugins_;
    bool loaded_ = false;
    bool instantiation_failed_ = false;
};

}  // namespace

ProbeReading read_probe_answer(std::string line, std::string_view path, const std::vector<ProbeCulprit>& culprits)
{
    // Moves the line out into the result, so each call must be the function's last use of it.
    const auto refused = [&line](std::string problem) {
        return ProbeReading{std::nullopt, std::move(problem), std::move(line)};
    };
    // The size is tested first, so that an oversized line is refused before any pass over its
    // bytes.
    if (line.size() > kMaxProbeLineBytes)
        return refused("larger than 64 MiB");
    // nlohmann's reader skips a leading byte order mark; the probe writes
    // none, nor a NUL byte.
    if (std::string_view(line).substr(0, 1) != "{" || line.find('\0') != std::string::npos)
        return refused("not a JSON object");
    if (has_bytes_between_tokens(line))
        return refused("bytes between the tokens");
    AnswerReader reader(path, culprits);
    // The visitor fills the reader while the line is still being checked, so what it holds counts
    // only once check_line() has returned without throwing.
    try {
        description::check_line(line, reader);
    } catch (const description::LineError& error) {
        return refused(error.what());
    }
    plugin_scanner::SerializedReport report = plugin_scanner::serialize_report(reader.plugins());
    if (!report.error.empty())
        return refused(report.error);
    ProbeAnswer answer;
    answer.plugins = std::move(report.json);
    answer.audio_classes = reader.plugins().size();
    answer.loaded = reader.loaded();
    answer.instantiation_failed = reader.instantiation_failed();
    // The line itself is passed on, not written anew from what was read, which is why stray bytes
    // between its tokens had to be refused above. It is moved last, when no refusal can follow.
    answer.description = std::move(line);
    return {std::move(answer), {}, {}};
}

}  // namespace scan_all
