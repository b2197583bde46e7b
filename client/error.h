// SPDX-License-Identifier: GPL-3.0-or-later
// A failure of the client's own work: the message is one line, as
// vst3_gui_client_run_error gives it.
#pragma once

#include <stdexcept>
#include <string>

namespace client {

class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace client
