// SPDX-License-Identifier: GPL-3.0-or-later
// A start that fails: short of resources (the run waits for a scan to end)
// or not (the run stops), with the system's words for it.
#include "scan_all/process/child_process.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(StartFailure, OnlyAShortageMayPass)
{
    const struct
    {
        int error;
        bool shortage;
    } cases[] = {{EMFILE, true}, {ENFILE, true}, {EAGAIN, true}, {ENOMEM, true},
                 {ENOENT, false}, {EACCES, false}, {ENOEXEC, false}, {EINVAL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        try {
            scan_all::throw_start_failure(c.error);
        } catch (const scan_all::ShortOfResources& failure) {
            EXPECT_TRUE(c.shortage);
            EXPECT_STREQ(failure.what(), std::strerror(c.error));
            continue;
        } catch (const scan_all::Error& failure) {
            EXPECT_FALSE(c.shortage);
            EXPECT_STREQ(failure.what(), std::strerror(c.error));
            continue;
        }
        ADD_FAILURE() << "nothing thrown";
    }
}

// The child's own failure to exec comes back to the parent as the failure
// of the start.
TEST(StartFailure, AProgramThatCannotBeRunThrowsWhyFromSpawn)
{
    try {
        scan_all::ChildProcess::spawn({"/nonexistent/scanner"}, STDOUT_FILENO, STDERR_FILENO, {});
        ADD_FAILURE() << "the missing program started";
    } catch (const scan_all::ShortOfResources&) {
        ADD_FAILURE() << "taken for a shortage";
    } catch (const scan_all::Error& failure) {
        EXPECT_STREQ(failure.what(), std::strerror(ENOENT));
    }
}

}  // namespace
