// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/refusal_supervisor.h"

#include "sandbox/policy/syscall_filter.h"

#include <cerrno>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace sandbox {
namespace {

// Takes one notification and answers it. Its maker may be gone (killed, or
// interrupted by a signal, when it asks again): nothing to answer then.
void answer_one(int listener, RefusalLog* log) noexcept
{
    seccomp_notif request{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
        return;
    const NotifiedCall* call = find_notified_call(request.data.nr);
    seccomp_notif_resp response{};
    response.id = request.id;
    response.error = -(call ? call->error : EPERM);
    log->note(request.data.nr, request.data.args[0], request.data.args[1]);
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

}  // namespace

void supervise_refusals(int listener, int pidfd, RefusalLog* log) noexcept
{
    pollfd watched[2] = {{pidfd, POLLIN, 0}, {listener, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents & POLLIN)
            answer_one(listener, log);
        // No process left under the filter.
        if (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            watched[1].fd = -1;
        if (watched[0].revents)
            return;
    }
}

}  // namespace sandbox
