// SPDX-License-Identifier: GPL-3.0-or-later
// What a module prints while it is loaded never mixes with the report: the
// report is the only thing on standard output, the module's text goes to
// standard error.
#include "tests/e2e/scanner_run.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

std::string chatty_report(const std::string& path)
{
    return with_path(R"([{"name":"Chatty Audio","vendor":"Chatty Vendor",)"
                     R"("uid":"404142434445464748494A4B4C4D4E4F","path":"@PATH@","subcategories":"Fx"}])"
                     "\n",
                     path);
}

TEST(ModuleOutput, GoesToStderrAndTheReportStandsAlone)
{
    const std::string path = fixture_bundle("chatty");
    const auto result = scan({path});
    EXPECT_EQ(result.out, chatty_report(path));
    // Written straight away, then what stdio held until the module was released.
    EXPECT_EQ(result.err, "chatty: loaded, said through write\nchatty: loaded, said through stdio\n");
    EXPECT_EQ(result.exit_status, 0);
}

// With stderr closed, what the module left in stdio's stdout buffer has
// nowhere to go; it must not follow the report on stdout.
TEST(ModuleOutput, StdioBufferNeverReachesStdout)
{
    const std::string path = fixture_bundle("chatty");
    test_support::ProcessOptions options;
    options.argv = {PLUGIN_SCANNER_PATH, path};
    options.closed_descriptors = {2};
    const auto result = test_support::run_process(options);
    EXPECT_EQ(result.out, chatty_report(path));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace e2e
