// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the moduleinfo.json reader: any bytes give a parsed file or
// a one-line reason, never a crash, a hang or a sanitizer report. A parsed
// file's audio classes hold valid UTF-8, an identifier of 32 uppercase
// hexadecimal digits and the module's path; the scanner's report writer takes
// them.
#include "scan_all/moduleinfo/module_info.h"
#include "report/report.h"
#include "text/utf8.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "module_info_fuzz: %s\n", what);
        std::abort();
    }
}

bool is_uid(const std::string& uid)
{
    if (uid.size() != 32)
        return false;
    for (const char c : uid) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = "/plug-ins/Fuzz.vst3";
    // Exactly the input's bytes, so that any read past them is caught.
    const scan_all::ModuleInfo info =
        scan_all::parse_module_info(std::string_view(reinterpret_cast<const char*>(data), size), path);
    if (info.state == scan_all::ModuleInfo::State::invalid) {
        require(!info.reason.empty(), "an invalid file without a reason");
        require(info.reason.find('\n') == std::string::npos, "a reason of more than one line");
        require(textlib::is_valid_utf8(info.reason), "a reason that is not UTF-8");
        require(info.audio_classes.empty(), "an invalid file with classes");
        return 0;
    }
    require(info.state == scan_all::ModuleInfo::State::parsed, "text read as no file");
    for (const plugin_scanner::ScannedPlugin& plugin : info.audio_classes) {
        require(is_uid(plugin.uid), "an identifier that is not 32 uppercase hexadecimal digits");
        require(plugin.path == path, "a class without the module's path");
        for (const std::string* text : {&plugin.name, &plugin.vendor, &plugin.subcategories})
            require(textlib::is_valid_utf8(*text), "a class text that is not UTF-8");
    }
    require(plugin_scanner::serialize_report(info.audio_classes).error.empty(), "a report that cannot be written");
    return 0;
}
