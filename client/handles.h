// SPDX-License-Identifier: GPL-3.0-or-later
// What the C interface's handles hold.
#pragma once

#include <vst3_gui_client/vst3_gui_client.h>

#include "client/lines.h"
#include "client/options.h"
#include "client/stop_signal.h"

#include <string>

struct Vst3ClientOptions
{
    client::Options options;
};

struct Vst3ClientRun
{
    client::StopSignal stop;
    std::string error;  // of the last call of vst3_gui_client_run_scan
};

struct Vst3ClientResult
{
    client::ResultLine line;
};

struct Vst3ClientProgress
{
    client::ProgressEvent event;
};
