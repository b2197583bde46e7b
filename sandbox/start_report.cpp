// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox/start_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sandbox {

void send_start_record(int fd, int error, std::uint32_t policy) noexcept
{
    if (fd < 0)
        return;
    // Smaller than PIPE_BUF: written whole, never among another's bytes.
    const StartRecord record{static_cast<std::int32_t>(::getpid()), error, policy};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

void send_refusal_record(int fd, std::string_view text) noexcept
{
    if (fd < 0)
        return;
    // Whole in one write (at most PIPE_BUF), so never among another's bytes.
    char record[sizeof(StartRecord) + kMaxRefusalText];
    const std::size_t length = std::min(text.size(), kMaxRefusalText);
    const StartRecord header{static_cast<std::int32_t>(::getpid()), kRefusalsFollow,
                             static_cast<std::uint32_t>(length)};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, text.data(), length);
    while (::write(fd, record, sizeof header + length) < 0 && errno == EINTR) {
    }
}

}  // namespace sandbox
