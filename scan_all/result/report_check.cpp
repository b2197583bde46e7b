// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/result/report_check.h"

#include "report/report.h"
#include "text/terminal_text.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace scan_all {
namespace {

// Accepts a report line only if it is byte for byte what the scanner would have written for the
// same classes. check_report() runs nlohmann's SAX parser over the line; its events fill plugin_
// one class at a time, and end_object() writes that class again and compares it with the line at
// offset_. A handler that returns false stops the parse, and problem_ then says why. depth_ tells
// the place: 0 outside the array, 1 inside it, 2 inside a class.
constexpr std::array<const char*, 5> kMembers = {"name", "vendor", "uid", "path", "subcategories"};

// Lowercase digits are refused as well, so each uid has one spelling.
bool is_uid(std::string_view text) noexcept
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// Reads the report while nlohmann's parser checks the grammar, one class at
// a time: each is written again as the scanner writes it and compared with
// its place in the line, so nothing but the scanner's own bytes passes.
class ReportReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    // The module's path is made valid UTF-8 first, because the path in the report is a JSON string
    // and is compared with this form.
    ReportReader(std::string_view line, std::string_view path) : line_(line), path_(textlib::to_utf8_lossy(path)) {}

    std::size_t classes() const noexcept { return classes_; }
    const std::string& problem() const noexcept { return problem_; }

    bool null() override { return not_a_string(); }
    bool boolean(bool) override { return not_a_string(); }
    bool number_integer(number_integer_t) override { return not_a_string(); }
    bool number_unsigned(number_unsigned_t) override { return not_a_string(); }
    bool number_float(number_float_t, const string_t&) override { return not_a_string(); }
    bool binary(binary_t&) override { return not_a_string(); }
    bool string(string_t& value) override
    {
        if (depth_ != 2)
            return not_a_string();
        *field(member_++) = std::move(value);
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (depth_ != 0)
            return not_a_string();
        // The parser would skip leading white space, so the first byte is checked by hand.
        if (line_.substr(0, 1) != "[")
            return fail("bytes before the array");
        depth_ = 1;
        offset_ = 1;
        return true;
    }
    bool end_array() override
    {
        // offset_ must stand on the last byte, the closing bracket: "[]" has size 2 and offset 1
        // and passes, while a newline after it makes the size 3 and fails.
        if (offset_ != line_.size() - 1)
            return fail("bytes between the tokens or after the array");
        depth_ = 0;
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (depth_ != 1)
            return not_a_string();
        // From the second class on, a comma must follow the last object directly. A space after
        // that comma is caught in end_object(), where the object is compared one byte too early.
        if (classes_ > 0 && line_.substr(offset_, 1) != ",")
            return fail("bytes between the tokens");
        offset_ += classes_ > 0 ? 1 : 0;
        depth_ = 2;
        member_ = 0;
        return true;
    }
    bool key(string_t& name) override
    {
        // Holding each name to its position also rules out repeated members.
        if (member_ >= kMembers.size() || name != kMembers[member_])
            return fail_class("other members than name, vendor, uid, path and subcategories, in that order");
        return true;
    }
    bool end_object() override
    {
        if (member_ != kMembers.size())
            return fail_class("fewer members than name, vendor, uid, path and subcategories");
        if (!is_uid(plugin_.uid))
            return fail_class("its uid is not 32 uppercase hexadecimal digits");
        if (plugin_.path != path_)
            return fail_class("its path is not the module's");
        const std::string written = plugin_scanner::serialize_report({plugin_}).json;
        // Cuts the brackets off the array of one class, so "[{...}]" leaves "{...}".
        const std::string_view object = std::string_view(written).substr(1, written.size() - 2);
        if (line_.substr(offset_, object.size()) != object)
            return fail_class("not written as the scanner writes it (bytes between the tokens, other escapes)");
        offset_ += object.size();
        ++classes_;
        depth_ = 1;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Keeps a more exact problem that a handler has already set.
        return problem_.empty() ? fail("not JSON") : false;
    }

private:
    std::string* field(std::size_t member) noexcept
    {
        std::string* fields[] = {&plugin_.name, &plugin_.vendor, &plugin_.uid, &plugin_.path, &plugin_.subcategories};
        return fields[member];
    }
    // Shared by the handlers for a value in the wrong place; the depth picks the message that
    // fits.
    bool not_a_string()
    {
        if (depth_ == 0)
            return fail("not a JSON array");
        if (depth_ == 1)
            return fail_class("not an object");
        return fail_class("a member that is not a string");
    }
    bool fail_class(std::string_view what)
    {
        // classes_ counts the finished ones, so the class being read is one more, counted from 1.
        return fail("class " + std::to_string(classes_ + 1) + ": " + std::string(what));
    }
    bool fail(std::string what)
    {
        problem_ = std::move(what);
        return false;
    }

    std::string_view line_;
    std::string path_;
    std::size_t offset_ = 0;  // where the next token of the scanner's would begin
    int depth_ = 0;
    std::size_t member_ = 0;
    std::size_t classes_ = 0;
    // Reused for each class without a reset: a class passes only with all five members, which
    // overwrite every field compared.
    plugin_scanner::ScannedPlugin plugin_;
    std::string problem_;
};

}  // namespace

ReportCheck check_report(std::string_view line, std::string_view path)
{
    ReportReader reader(line, path);
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader))
        return {std::nullopt, reader.problem().empty() ? std::string("not JSON") : reader.problem()};
    return {reader.classes(), {}};
}

std::string unused_output_line(std::string_view what, std::string_view problem, std::string_view bytes)
{
    // The limit counts raw bytes, before terminal_text() changes them: of 1500 bytes, 1024 are
    // shown and "476 bytes more" is added.
    constexpr std::size_t kShown = 1024;
    std::string line = "plugin_scan_all: " + std::string(what) + " not used (" + std::string(problem)
                       + "): " + textlib::terminal_text(bytes.substr(0, kShown));
    if (bytes.size() > kShown)
        line += " and " + std::to_string(bytes.size() - kShown) + " bytes more";
    return line + "\n";
}

}  // namespace scan_all
