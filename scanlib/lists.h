// SPDX-License-Identifier: GPL-3.0-or-later
// The two result lists behind the opaque handles of vst3_gui/vst3_gui.h.
#pragma once

#include <string>
#include <vector>

// One audio processor class of a scanned module.
struct Vst3ScanEntry
{
    std::string name;
    std::string vendor;
    std::string uid;
    std::string path;
    std::string subcategories;
};

struct Vst3ScanList
{
    std::vector<Vst3ScanEntry> entries;
};

struct Vst3ModulePathList
{
    std::vector<std::string> paths;
};
