/*
 * Builds a JSON array of the scanned plugins by appending to a single string. serialize_report
 * places the brackets, braces and commas, while append_member writes a key and passes its value on
 * to be quoted and escaped. A path that is not valid UTF-8 ends the work at once: the partial text
 * is dropped, and an empty string is returned with an error message.
 */
#include "report.h"

#include "utf8.h"

namespace plugin_scanner {
namespace {

bool needs_escape(unsigned char byte) noexcept
{
    // Bytes from 0x80 up are left alone, so multi-byte UTF-8 sequences pass through whole. The
    // type must stay unsigned: as negative chars they would compare below 0x20.
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}

// Copies the runs between bytes that need an escape in one piece each.
void append_json_string(std::string& out, const std::string& text)
{
    out += '"';
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        out.append(text, run_start, i - run_start);
        append_escape(out, byte);
        run_start = i + 1;
    }
    // After an escaped last byte, run_start equals text.size(), which append accepts and copies
    // nothing.
    out.append(text, run_start, std::string::npos);
    out += '"';
}

void append_member(std::string& out, const char* key, const std::string& value)
{
    out += '"';
    out += key;
    out += "\":";
    append_json_string(out, value);
}

}  // namespace

SerializedReport serialize_report(const std::vector<ScannedPlugin>& plugins)
{
    SerializedReport report;
    std::string& out = report.json;
    out += '[';
    for (const ScannedPlugin& plugin : plugins) {
        if (!is_valid_utf8(plugin.path))
            return {std::string(), "path contains invalid UTF-8 characters"};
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
