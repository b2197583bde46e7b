// SPDX-License-Identifier: GPL-3.0-or-later
// Real modules (Debian's in /usr/lib/vst3 and the SDK's samples) give in the
// scan sandbox the line they give without it, "sandbox" apart, and are
// refused no call: the policy takes nothing from a plug-in that a scan needs.
#include "sandbox/namespaces.h"
#include "sandbox/policy/landlock_ruleset.h"
#include "tests/scan_all/scan_all_run.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scan_all_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folders of real modules that are here.
std::vector<std::string> real_module_folders()
{
    std::vector<std::string> folders;
    for (const fs::path& folder : {fs::path("/usr/lib/vst3"), fs::path(SDK_SAMPLES_DIR) / "modules"}) {
        std::error_code error;
        if (!folder.empty() && fs::is_directory(folder, error) && !fs::is_empty(folder, error))
            folders.push_back(folder.string());
    }
    return folders;
}

// The line without its "sandbox" member, which must be `sandboxed`.
std::string without_sandbox(const std::string& line, bool sandboxed)
{
    const std::string member = sandboxed ? ",\"sandbox\":true" : ",\"sandbox\":false";
    const std::size_t at = line.find(member);
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? line : line.substr(0, at) + line.substr(at + member.size());
}

TEST(SandboxRealModules, EachGivesTheSameLineWithAndWithoutTheSandbox)
{
    if (const int error = sandbox::namespaces_available())
        GTEST_SKIP() << "no namespaces here: " << std::strerror(error);
    if (sandbox::landlock::kernel_abi() < 1)
        GTEST_SKIP() << "the kernel offers no Landlock";
    const std::vector<std::string> folders = real_module_folders();
    if (folders.empty())
        GTEST_SKIP() << "no real modules here (install zam-plugins, build the SDK samples)";
    std::vector<std::string> args = {"--jobs", "8", "--timeout", "60"};
    args.insert(args.end(), folders.begin(), folders.end());
    const test_support::ProcessResult sandboxed = run_scan_all(args);
    args.insert(args.begin(), "--no-sandbox");
    const test_support::ProcessResult plain = run_scan_all(args);
    ASSERT_EQ(sandboxed.exit_status, 0) << sandboxed.err;
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::vector<std::string> in = lines_of(sandboxed.out), out = lines_of(plain.out);
    ASSERT_EQ(in.size(), out.size());
    ASSERT_FALSE(in.empty());
    std::size_t ok = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(without_sandbox(in[i], true), without_sandbox(out[i], false));
        const json line = json::parse(in[i]);
        ok += line.at("status") == "ok" ? 1 : 0;
        // Nothing that a real plug-in's scan does is refused it.
        EXPECT_EQ(line.at("sandbox_refused"), json::array()) << in[i];
    }
    EXPECT_GT(ok, 0u) << sandboxed.out;
    EXPECT_EQ(sandboxed.err.find("lacks"), std::string::npos) << sandboxed.err;
}

}  // namespace
}  // namespace scan_all_test
