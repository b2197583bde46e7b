// SPDX-License-Identifier: GPL-3.0-or-later
// What a module prints while it is loaded never mixes with the report: the
// report is the only thing on standard output, the module's text goes to
// standard error.
#include "scanner_run.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(ModuleOutput, GoesToStderrAndTheReportStandsAlone)
{
    const std::string path = fixture_bundle("chatty");
    const auto result = scan({path});
    EXPECT_EQ(result.out, with_path(R"([{"name":"Chatty Audio","vendor":"Chatty Vendor",)"
                                    R"("uid":"404142434445464748494A4B4C4D4E4F","path":"@PATH@",)"
                                    R"("subcategories":"Fx"}])"
                                    "\n",
                                    path));
    // Written straight away, then what stdio held until the module was released.
    EXPECT_EQ(result.err, "chatty: loaded, said through write\nchatty: loaded, said through stdio\n");
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace e2e
