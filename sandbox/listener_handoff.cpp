// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/listener_handoff.h"

#include "sandbox/policy/child_safe.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace sandbox {

namespace {

// Passes one descriptor between processes as ancillary data on a one-byte message. Sender and
// receiver lay out the same message over a ControlBuffer, whose cmsghdr member gives the bytes the
// alignment that the header needs. The receiver takes only the exact shape that the sender builds,
// so the two must change together.
union ControlBuffer
{
    char bytes[CMSG_SPACE(sizeof(int))];
    cmsghdr align;
};

}  // namespace

SANDBOX_CHILD_SAFE int send_listener(int channel, int listener) noexcept
{
    char byte = 'L';
    iovec data{&byte, 1};
    ControlBuffer control;
    __builtin_memset(&control, 0, sizeof control);
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // The length without trailing padding, unlike CMSG_SPACE: on 64-bit Linux 16 + 4 = 20, in a
    // buffer of 24.
    header->cmsg_len = CMSG_LEN(sizeof(int));
    __builtin_memcpy(CMSG_DATA(header), &listener, sizeof listener);
    ssize_t sent;
    // MSG_NOSIGNAL turns a closed peer into EPIPE, where SIGPIPE could end the process.
    while ((sent = ::sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == 1 ? 0 : errno;
}

int receive_listener(int channel) noexcept
{
    char byte = 0;
    iovec data{&byte, 1};
    ControlBuffer control;
    std::memset(&control, 0, sizeof control);
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    // With nothing sent, MSG_DONTWAIT gives -1 at once; a blocking read would hang, since
    // run_contained still holds the sending end open.
    ssize_t got;
    // Sent before the program's execve, which we have waited for.
    while ((got = ::recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* const header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS
        || header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
}

}  // namespace sandbox
