// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/error.h"
#include "scan_all/output/ordered_output.h"
#include "scan_all/output/progress.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using scan_all::OrderedOutput;

// Drives OrderedOutput over real pipes: text placed under list positions must come out in position
// order, be split when the pipe fills, end at a line's end when stopped, and turn a reader that is
// gone into an error. A test places lines, polls the output's descriptor for the events it asks
// for, hands what poll returned to on_ready, and reads the other end back. PipeEnds owns both
// descriptors for the length of a test. The last test checks the summary text made from a Tally.
struct PipeEnds
{
    int read_end = -1, write_end = -1;
    PipeEnds() { EXPECT_EQ(::pipe2(&read_end, O_CLOEXEC), 0); }
    ~PipeEnds()
    {
        if (read_end >= 0)
            ::close(read_end);
        ::close(write_end);
    }
};

// Writes whenever poll allows, as the run's loop does.
void flush(OrderedOutput& output)
{
    while (output.pending()) {
        pollfd fd{output.fd(), output.poll_events(), 0};
        EXPECT_EQ(::poll(&fd, 1, 1000), 1);
        output.on_ready(fd.revents);
    }
}

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Ends at end of file, or with EAGAIN on an empty non-blocking pipe. On a blocking pipe the
    // write end must be closed first, or the last read would wait forever.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(OrderedOutput, LinesLeaveInListOrder)
{
    PipeEnds pipe;
    OrderedOutput output(pipe.write_end, 4);
    output.place(2, "c\n");
    output.place(1, "b\n");
    EXPECT_FALSE(output.pending());  // line 0 is not there yet
    EXPECT_EQ(output.awaited(), 0u);
    output.place(0, "a\n");
    EXPECT_TRUE(output.pending());
    EXPECT_FALSE(output.complete());
    // The first position without a line: 0 to 2 are placed, so 3, whether or not their bytes are
    // written yet.
    EXPECT_EQ(output.awaited(), 3u);
    EXPECT_NO_THROW(flush(output));
    EXPECT_EQ(output.awaited(), 3u);
    output.place(3, "d\n");
    EXPECT_EQ(output.awaited(), 4u);
    EXPECT_NO_THROW(flush(output));
    EXPECT_TRUE(output.complete());
    ::close(pipe.write_end);
    // The destructor closes write_end without a check, so it gets an open descriptor in place of
    // the one closed above.
    pipe.write_end = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(read_all(pipe.read_end), "a\nb\nc\nd\n");
}

TEST(OrderedOutput, MoreThanAPipeHoldsIsWrittenInPieces)
{
    PipeEnds pipe;
    ::fcntl(pipe.read_end, F_SETFL, O_NONBLOCK);
    const std::string big(300000, 'x');
    OrderedOutput output(pipe.write_end, 1);
    output.place(0, big);
    std::string received;
    while (output.pending()) {
        // One thread is both writer and reader, so it waits for either end and drains the pipe
        // after each write.
        pollfd fds[2] = {{output.fd(), output.poll_events(), 0}, {pipe.read_end, POLLIN, 0}};
        ASSERT_GT(::poll(fds, 2, 1000), 0);
        ASSERT_NO_THROW(output.on_ready(fds[0].revents));
        received += read_all(pipe.read_end);
    }
    received += read_all(pipe.read_end);
    EXPECT_EQ(received, big);
}

TEST(OrderedOutput, LinesPlacedTogetherLeaveInOrderAndAStopFinishesOnlyTheLineInProgress)
{
    PipeEnds pipe;
    const std::string one(3000, 'a'), two(3000, 'b'), three(3000, 'c');
    OrderedOutput output(pipe.write_end, 5);
    output.place(2, 2, three + "\n" + "d\n");
    EXPECT_FALSE(output.pending());
    EXPECT_EQ(output.awaited(), 0u);
    output.place(0, 2, one + "\n" + two + "\n");
    // Positions 0 and 1 join the waiting 2 and 3, so the count goes from 0 to 4 in one step.
    EXPECT_EQ(output.awaited(), 4u);
    output.place(4, "last\n");
    EXPECT_EQ(output.awaited(), 5u);
    // A pipe takes a piece of PIPE_BUF bytes: the first write ends inside the
    // line of b's, which a stop finishes; the lines after it stay unwritten.
    pollfd fd{output.fd(), output.poll_events(), 0};
    ASSERT_EQ(::poll(&fd, 1, 1000), 1);
    // With a PIPE_BUF of 4096, the first line takes 3001 bytes and 1095 b's follow; finish_line
    // has the other 1906 bytes to write.
    ASSERT_NO_THROW(output.on_ready(fd.revents));
    EXPECT_NO_THROW(output.finish_line(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_FALSE(output.complete());
    ::close(pipe.write_end);
    pipe.write_end = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(read_all(pipe.read_end), one + "\n" + two + "\n");
}

TEST(OrderedOutput, ReaderGoneIsEpipeWithOrWithoutPendingBytes)
{
    std::signal(SIGPIPE, SIG_IGN);  // as the program does
    for (const bool with_pending : {false, true}) {
        PipeEnds pipe;
        ::close(pipe.read_end);
        // Keeps the destructor from closing the same number twice.
        pipe.read_end = -1;
        OrderedOutput output(pipe.write_end, 1);
        if (with_pending)
            output.place(0, "line\n");
        // Poll reports POLLERR for a pipe without a reader even if no event was asked for, so the
        // case with nothing pending wakes too.
        pollfd fd{output.fd(), output.poll_events(), 0};
        ASSERT_EQ(::poll(&fd, 1, 1000), 1);
        try {
            output.on_ready(fd.revents);
            ADD_FAILURE() << "no failure, with pending bytes: " << with_pending;
        } catch (const scan_all::Error& error) {
            EXPECT_STREQ(error.what(), std::strerror(EPIPE)) << with_pending;
        }
    }
}

TEST(Summary, CountsEveryStatusAndTheSandboxedScans)
{
    scan_all::Tally tally;
    EXPECT_EQ(scan_all::summary_text(tally, 1),
              "scanned 0 of 1 module: 0 ok, 0 no-audio-classes, 0 failed, 0 crashed, 0 timeout; 0 sandboxed");
    bool sandboxed = false;
    for (const auto status : {scan_all::ScanStatus::ok, scan_all::ScanStatus::ok, scan_all::ScanStatus::crashed,
                              scan_all::ScanStatus::timeout, scan_all::ScanStatus::failed,
                              scan_all::ScanStatus::no_audio_classes}) {
        // The flag starts false and flips each time, so the second, fourth and sixth scans count
        // as sandboxed: 3.
        tally.add(status, sandboxed);
        sandboxed = !sandboxed;
    }
    EXPECT_EQ(scan_all::summary_text(tally, 9),
              "scanned 6 of 9 modules: 2 ok, 1 no-audio-classes, 1 failed, 1 crashed, 1 timeout; 3 sandboxed");
}

}  // namespace
