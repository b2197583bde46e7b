// SPDX-License-Identifier: GPL-3.0-or-later
// What the VST 3 SDK's moduleinfotool says a module declares, and the scan
// report that follows from it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace real_modules {

struct ModuleInfo
{
    nlohmann::json document;  // moduleinfotool's description of the module
    std::string module_err;   // what the module itself wrote to stderr meanwhile
};

// Runs `tool -create -version 1 -path bundle`; throws std::runtime_error
// when the tool fails or its output cannot be read.
ModuleInfo read_module_info(const std::string& tool, const std::string& bundle);

// moduleinfotool writes JSON5 with trailing commas and its strings unescaped;
// this gives the same document as strict JSON.
std::string json_from_module_info_text(const std::string& text);

// The report the scanner must print for the module, scanned by `path`: its
// audio processor classes in factory order.
nlohmann::ordered_json expected_report(const nlohmann::json& module_info, const std::string& path);

}  // namespace real_modules
