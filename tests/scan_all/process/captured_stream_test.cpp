// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/process/captured_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using scan_all::CapturedStream;
using scan_all::ChildPipe;

// Runs a real pipe through a CapturedStream in one thread: a drain while the pipe is empty, one
// write, the write end closed, then a drain that must reach the end.
struct CaptureCase
{
    std::string written;
    std::size_t limit;
    std::string kept;
    bool overflowed;
};

// Cases print as their input, not as raw bytes.
void PrintTo(const CaptureCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.written);
}

class Capture : public testing::TestWithParam<CaptureCase>
{
};

TEST_P(Capture, KeepsUpToItsLimitAndClosesAtEnd)
{
    const CaptureCase& c = GetParam();
    ChildPipe pipe = scan_all::make_child_pipe();
    CapturedStream stream{std::move(pipe.read_end), {}, c.limit};
    stream.drain();  // nothing written yet: returns at once, stays open
    EXPECT_TRUE(stream.fd.valid());
    // Nothing reads during this write, so a case's text must fit the pipe's buffer (64 KiB by
    // default on Linux) or the test could block; 60000 bytes fit.
    ASSERT_EQ(::write(pipe.write_end.get(), c.written.data(), c.written.size()),
              static_cast<ssize_t>(c.written.size()));
    // Without this close the second drain would meet no end of file and the descriptor would stay
    // valid.
    pipe.write_end.reset();
    stream.drain();
    EXPECT_EQ(stream.bytes, c.kept);
    EXPECT_EQ(stream.overflowed, c.overflowed);
    EXPECT_FALSE(stream.fd.valid());
}

// Ten bytes at limit 10 are no overflow; an eleventh is dropped and sets the flag.
INSTANTIATE_TEST_SUITE_P(
    Table, Capture,
    testing::Values(CaptureCase{"", 10, "", false},
                    CaptureCase{"[]\n", 10, "[]\n", false},
                    CaptureCase{"0123456789", 10, "0123456789", false},
                    CaptureCase{"0123456789A", 10, "0123456789", true},
                    CaptureCase{std::string(60000, 'x'), 100, std::string(100, 'x'), true}));

}  // namespace
