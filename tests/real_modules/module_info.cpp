// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/real_modules/module_info.h"

#include "tests/support/process.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstdio>
#include <stdexcept>

namespace real_modules {
namespace {

// Tells whether the first character at or after `position` that is not blank closes an object or
// array, which is what makes a comma just before it a trailing one. At the end of the text the
// answer is false, so a comma that nothing follows is kept and left for the JSON parser to reject.
bool closes_after(const std::string& text, size_t position)
{
    const size_t next = text.find_first_not_of(" \t\r\n", position);
    return next != std::string::npos && (text[next] == '}' || text[next] == ']');
}

// moduleinfotool prints CIDs with VST3::UID::toString(), whose default
// outside Windows is the 16 bytes in stored order, two uppercase digits each:
// already the report's uid. Anything else would need converting first.
std::string uid_from_cid(const std::string& cid)
{
    // Both the length and the alphabet are checked, so a CID with dashes, braces or lowercase
    // digits is refused instead of being passed on as a uid that would merely fail to match later.
    const bool stored_order_hex = cid.size() == 32
        && cid.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    if (!stored_order_hex)
        throw std::runtime_error("moduleinfotool printed a CID in an unknown form: " + cid);
    return cid;
}

std::string joined_with_bars(const nlohmann::json& sub_categories)
{
    std::string result;
    for (size_t i = 0; i < sub_categories.size(); ++i) {
        if (i > 0)
            result += '|';
        result += sub_categories[i].get<std::string>();
    }
    return result;
}

}  // namespace

// Copies the text in one pass, with `in_string` deciding which rules apply: inside a string
// backslashes and control bytes are escaped and commas are plain text, outside one a trailing
// comma is dropped. For example `["a\b, ]", ]` becomes `["a\\b, ]" ]`: the first comma stands in a
// string and stays, the second goes.
std::string json_from_module_info_text(const std::string& text)
{
    std::string json;
    json.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (in_string) {
            // The tool escapes nothing, so every byte up to the next quote is text.
            if (byte == '"') {
                in_string = false;
                json += '"';
            } else if (byte == '\\') {
                json += "\\\\";
            } else if (byte < 0x20) {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                json += escape;
            } else {
                json += static_cast<char>(byte);
            }
        } else if (byte == '"') {
            in_string = true;
            json += '"';
        } else if (byte != ',' || !closes_after(text, i + 1)) {
            json += static_cast<char>(byte);
        }
    }
    return json;
}

ModuleInfo read_module_info(const std::string& tool, const std::string& bundle)
{
    test_support::ProcessOptions options;
    options.argv = {tool, "-create", "-version", "1", "-path", bundle};
    const auto result = test_support::run_process(options);
    if (result.exit_status != 0)
        throw std::runtime_error("moduleinfotool failed on " + bundle + " (status "
                                 + std::to_string(result.exit_status) + ", signal "
                                 + std::to_string(result.signal) + "): " + result.out + result.err);
    ModuleInfo info;
    try {
        // The parser's own message refers to the converted text, so the rethrown error adds the
        // tool's raw output for comparison.
        info.document = nlohmann::json::parse(json_from_module_info_text(result.out));
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error("cannot read moduleinfotool's output for " + bundle + ": "
                                 + error.what() + "\n" + result.out);
    }
    // In -create mode the tool reports its own errors on stdout.
    info.module_err = result.err;
    return info;
}

// Keys are read with `at`, so a description that lacks one throws instead of giving a report with
// gaps. "Sub Categories" is the exception, since a class may have none.
nlohmann::ordered_json expected_report(const nlohmann::json& module_info, const std::string& path)
{
    const auto& factory = module_info.at("Factory Info");
    // Without this check such a module would give a report with classes missing, which would look
    // like a valid expectation.
    if (factory.at("Flags").at("Classes Discardable").get<bool>())
        throw std::runtime_error("moduleinfotool leaves out the classes of a factory whose classes are discardable");
    const auto factory_vendor = factory.at("Vendor").get<std::string>();

    auto report = nlohmann::ordered_json::array();
    for (const auto& cls : module_info.at("Classes")) {
        if (cls.at("Category").get<std::string>() != kVstAudioEffectClass)
            continue;
        const auto class_vendor = cls.at("Vendor").get<std::string>();
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["name"] = cls.at("Name").get<std::string>();
        // A class that names no vendor of its own takes the factory's.
        entry["vendor"] = class_vendor.empty() ? factory_vendor : class_vendor;
        entry["uid"] = uid_from_cid(cls.at("CID").get<std::string>());
        entry["path"] = path;
        // Subcategories `["Fx", "Delay"]` give `Fx|Delay`; an absent list gives an empty string,
        // so the key is in each entry.
        entry["subcategories"] = joined_with_bars(cls.value("Sub Categories", nlohmann::json::array()));
        report.push_back(std::move(entry));
    }
    return report;
}

}  // namespace real_modules
