// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report.h"

#include "text/json_string.h"
#include "text/utf8.h"

namespace plugin_scanner {
namespace {

// The key is copied unescaped, so it must hold nothing that JSON would escape; only the value is
// escaped. Commas are left to the caller.
void append_member(std::string& out, const char* key, const std::string& value)
{
    out += '"';
    out += key;
    out += "\":";
    textlib::append_json_string(out, value);
}

}  // namespace

SerializedReport serialize_report(const std::vector<ScannedPlugin>& plugins)
{
    SerializedReport report;
    std::string& out = report.json;
    // Sized once: the texts, and the keys and quotes around them (escapes,
    // which are rare, may still grow it).
    constexpr std::size_t kAround = sizeof R"({"name":"","vendor":"","uid":"","path":"","subcategories":""},)";
    // The 2 is for the brackets. kAround also counts the separating comma and the literal's
    // terminating NUL, so one plugin with five empty texts reserves 2 + 63 = 65 bytes and fills
    // 63.
    std::size_t size = 2;
    for (const ScannedPlugin& plugin : plugins)
        size += kAround + plugin.name.size() + plugin.vendor.size() + plugin.uid.size() + plugin.path.size()
                + plugin.subcategories.size();
    out.reserve(size);
    out += '[';
    for (const ScannedPlugin& plugin : plugins) {
        // One bad path fails the whole report: the objects already written are dropped, and json
        // comes back empty.
        if (!textlib::is_valid_utf8(plugin.path))
            return {std::string(), "path contains invalid UTF-8 characters"};
        // Compares addresses, so the loop variable must stay a reference; a copy would put a comma
        // before the first object too.
        if (&plugin != &plugins.front())
            out += ',';
        out += '{';
        append_member(out, "name", plugin.name);
        out += ',';
        append_member(out, "vendor", plugin.vendor);
        out += ',';
        append_member(out, "uid", plugin.uid);
        out += ',';
        append_member(out, "path", plugin.path);
        out += ',';
        append_member(out, "subcategories", plugin.subcategories);
        out += '}';
    }
    out += ']';
    return report;
}

}  // namespace plugin_scanner
