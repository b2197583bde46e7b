// SPDX-License-Identifier: GPL-3.0-or-later
// Scans of different modules on several threads at once, as the library's
// header allows: each thread's results are those of a lone scan.
#include <vst3_gui/vst3_gui.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace scanlib_test {
namespace {

// The list as one text: every entry's five texts.
std::string text_of(const vst3_gui::ScanList& list)
{
    if (!list)
        return "(null)";
    std::string text;
    for (const vst3_gui::ScanEntry entry : list) {
        for (std::string_view field : {entry.name, entry.vendor, entry.uid, entry.path, entry.subcategories})
            text.append(field).push_back('\t');
        text.push_back('\n');
    }
    return text;
}

TEST(Threads, ScansOfDifferentModulesAtOnceGiveTheirLoneResults)
{
    const std::vector<std::string> names{"basic", "two_audio", "categories", "vendors", "texts",
                                         "wide_names", "full_fields", "wide_full_fields", "uid_bytes", "many_classes"};
    std::vector<std::string> paths, alone;
    for (const std::string& name : names) {
        paths.push_back(std::string(FIXTURE_MODULES_DIR) + "/" + name + ".vst3");
        alone.push_back(text_of(vst3_gui::ScanList::scan(paths.back().c_str())));
        ASSERT_NE(alone.back(), "(null)") << name;
    }

    constexpr int kRounds = 30;
    std::vector<int> differing(paths.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
                if (text_of(vst3_gui::ScanList::scan(paths[i].c_str())) != alone[i])
                    ++differing[i];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(differing[i], 0) << names[i] << ": scans that differ from the lone scan";
}

}  // namespace
}  // namespace scanlib_test
