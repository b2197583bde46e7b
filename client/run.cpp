// SPDX-License-Identifier: GPL-3.0-or-later
// The C interface of a run: making one, running plugin_scan_all with the
// host's functions, stopping it, and why it failed.
#include "client/handles.h"
#include "client/scan_run.h"
#include "io/thread_exit.h"

#include <new>
#include <string>
#include <utility>

namespace {

// Hands each line on to the host's functions, as the C types that they take.
class CallbackHandler final : public client::RunHandler
{
public:
    // Any of the three functions may be null: the lines meant for it are then dropped. `context`
    // is handed back to them untouched.
    CallbackHandler(Vst3ClientResultFunction on_result, Vst3ClientProgressFunction on_progress,
                    Vst3ClientMessageFunction on_message, void* context) noexcept
        : on_result_(on_result), on_progress_(on_progress), on_message_(on_message), context_(context)
    {
    }

    void result(client::ResultLine&& line) override
    {
        if (!on_result_)
            return;
        // The wrapper lives on this stack frame, so the pointer that the host gets ends with its
        // callback; a host that keeps anything must copy it.
        const Vst3ClientResult result{std::move(line)};
        on_result_(context_, &result);
    }

    void progress(client::ProgressEvent&& event) override
    {
        if (!on_progress_)
            return;
        const Vst3ClientProgress progress{std::move(event)};
        on_progress_(context_, &progress);
    }

    void message(std::string_view line) override
    {
        if (!on_message_)
            return;
        // The size handed on does not count that byte.
        const std::string text(line);  // ends with a NUL byte
        on_message_(context_, text.c_str(), text.size());
    }

private:
    Vst3ClientResultFunction on_result_;
    Vst3ClientProgressFunction on_progress_;
    Vst3ClientMessageFunction on_message_;
    void* context_;
};

// Callable from a catch block: a failed allocation for the message is caught here, so that it does
// not leave through the C interface.
void set_error(Vst3ClientRun* run, const char* message) noexcept
{
    try {
        run->error = message;
    } catch (const std::bad_alloc&) {
        run->error = "out of memory";  // short enough to need no allocation
    }
}

}  // namespace

extern "C" {

Vst3ClientRun* vst3_gui_client_run_new(void)
{
    Vst3ClientRun* run = new (std::nothrow) Vst3ClientRun;
    // Without its descriptor a stop could not wake the poll loop, so such a run is not handed out
    // at all.
    if (run && !run->stop.valid()) {
        delete run;
        return nullptr;
    }
    return run;
}

void vst3_gui_client_run_free(Vst3ClientRun* run)
{
    delete run;
}

// Blocks until plugin_scan_all has ended, calling the host's functions on this thread. A stop
// stays asked for, so a later scan with the same run returns VST3_GUI_CLIENT_STOPPED without
// starting anything.
int32_t vst3_gui_client_run_scan(Vst3ClientRun* run, const Vst3ClientOptions* options,
                                 Vst3ClientResultFunction on_result, Vst3ClientProgressFunction on_progress,
                                 Vst3ClientMessageFunction on_message, void* context)
{
    if (!run)
        return VST3_GUI_CLIENT_FAILED;
    run->error.clear();
    if (!options) {
        set_error(run, "no options given");
        return VST3_GUI_CLIENT_FAILED;
    }
    try {
        CallbackHandler handler(on_result, on_progress, on_message, context);
        switch (client::run_scan_all(options->options, handler, run->stop, run->error)) {
        case client::RunEnd::finished:
            return VST3_GUI_CLIENT_FINISHED;
        case client::RunEnd::stopped:
            return VST3_GUI_CLIENT_STOPPED;
        // run_scan_all has already put the reason into run->error.
        case client::RunEnd::failed:
            break;
        }
    } catch (const std::bad_alloc&) {
        set_error(run, "out of memory");
    } catch (const std::exception& failure) {
        set_error(run, failure.what());
    } catch (...) {
        // What io::is_thread_exit recognises is passed on instead of becoming an error text.
        if (io::is_thread_exit())
            throw;
        set_error(run, "an unknown exception");
    }
    return VST3_GUI_CLIENT_FAILED;
}

void vst3_gui_client_run_stop(Vst3ClientRun* run)
{
    // Meant for another thread while the scan blocks its own; the run must not be freed before
    // this returns.
    if (run)
        run->stop.request();
}

const char* vst3_gui_client_run_error(const Vst3ClientRun* run)
{
    // The text belongs to the run: the next scan or the freeing of the run ends the pointer.
    return run ? run->error.c_str() : "";
}

const char* vst3_gui_client_version(void)
{
    return VST3_GUI_VERSION;
}

}  // extern "C"
