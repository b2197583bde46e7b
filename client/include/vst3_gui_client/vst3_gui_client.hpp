// SPDX-License-Identifier: GPL-3.0-or-later
// Owning C++ types over the C interface of vst3_gui_client.h: the options, a
// run that takes any callables, and views of its results and events with
// owning copies. Header-only: nothing here is part of the library's
// exported interface.
#pragma once

#include <vst3_gui/vst3_gui.hpp>
#include <vst3_gui_client/vst3_gui_client.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vst3_gui_client {

// A text of the C interface as a view, its size included (it may hold NUL).
template <typename Handle>
std::string_view text(const char* (*get)(const Handle*, size_t*), const Handle* handle) noexcept
{
    size_t size = 0;
    const char* data = get(handle, &size);
    return {data, size};
}

// Text `index` of a list of the C interface, likewise.
template <typename Handle>
std::string_view text(const char* (*get)(const Handle*, int32_t, size_t*), const Handle* handle,
                      int32_t index) noexcept
{
    size_t size = 0;
    const char* data = get(handle, index, &size);
    return {data, size};
}

// One audio class of a result; the texts are borrowed from the result.
struct Plugin
{
    std::string_view name;
    std::string_view vendor;
    std::string_view uid;
    std::string_view path;
    std::string_view subcategories;
    std::string_view version;  // from the description, where there is one
};

// One kind of call that the sandbox refused, and how many times.
struct SandboxRefusal
{
    std::string_view what;
    int64_t times;
};

// The plugins of a result, by index.
class PluginList
{
public:
    explicit PluginList(const Vst3ClientResult* result) noexcept : result_(result) {}
    int32_t size() const noexcept { return vst3_gui_client_result_plugin_count(result_); }

    // Plugin `index`; empty texts outside [0, size()).
    Plugin operator[](int32_t index) const noexcept
    {
        return {text(vst3_gui_client_result_plugin_name, result_, index),
                text(vst3_gui_client_result_plugin_vendor, result_, index),
                text(vst3_gui_client_result_plugin_uid, result_, index),
                text(vst3_gui_client_result_plugin_path, result_, index),
                text(vst3_gui_client_result_plugin_subcategories, result_, index),
                text(vst3_gui_client_result_plugin_version, result_, index)};
    }

    vst3_gui::IndexIterator<PluginList> begin() const noexcept { return {*this, 0}; }
    vst3_gui::IndexIterator<PluginList> end() const noexcept { return {*this, size()}; }

private:
    const Vst3ClientResult* result_;
};

// What the sandbox refused the scans of a result, by index.
class SandboxRefusalList
{
public:
    explicit SandboxRefusalList(const Vst3ClientResult* result) noexcept : result_(result) {}
    int32_t size() const noexcept { return vst3_gui_client_result_sandbox_refused_count(result_); }

    SandboxRefusal operator[](int32_t index) const noexcept
    {
        return {text(vst3_gui_client_result_sandbox_refused_what, result_, index),
                vst3_gui_client_result_sandbox_refused_times(result_, index)};
    }

    vst3_gui::IndexIterator<SandboxRefusalList> begin() const noexcept { return {*this, 0}; }
    vst3_gui::IndexIterator<SandboxRefusalList> end() const noexcept { return {*this, size()}; }

private:
    const Vst3ClientResult* result_;
};

// The modules of a duplicate_uid event, by index.
class ProgressPathList
{
public:
    explicit ProgressPathList(const Vst3ClientProgress* progress) noexcept : progress_(progress) {}
    int32_t size() const noexcept { return vst3_gui_client_progress_paths_count(progress_); }

    // Path `index`; empty outside [0, size()).
    std::string_view operator[](int32_t index) const noexcept
    {
        return text(vst3_gui_client_progress_paths_get, progress_, index);
    }

    vst3_gui::IndexIterator<ProgressPathList> begin() const noexcept { return {*this, 0}; }
    vst3_gui::IndexIterator<ProgressPathList> end() const noexcept { return {*this, size()}; }

private:
    const Vst3ClientProgress* progress_;
};

// One module's result, borrowed: valid while the result it views lives (in
// a run's function, for the call). A member that the line lacks is empty,
// or -1 (see vst3_gui_client.h).
class ResultView
{
public:
    explicit ResultView(const Vst3ClientResult* result = nullptr) noexcept : result_(result) {}

    const Vst3ClientResult* get() const noexcept { return result_; }
    explicit operator bool() const noexcept { return result_ != nullptr; }

    std::string_view line() const noexcept { return text(vst3_gui_client_result_line, result_); }
    std::string_view path() const noexcept { return text(vst3_gui_client_result_path, result_); }
    std::string_view status() const noexcept { return text(vst3_gui_client_result_status, result_); }
    std::string_view reason() const noexcept { return text(vst3_gui_client_result_reason, result_); }
    std::string_view signal() const noexcept { return text(vst3_gui_client_result_signal, result_); }
    std::string_view diagnostics() const noexcept { return text(vst3_gui_client_result_diagnostics, result_); }
    std::string_view fingerprint() const noexcept { return text(vst3_gui_client_result_fingerprint, result_); }
    std::string_view moduleinfo() const noexcept { return text(vst3_gui_client_result_moduleinfo, result_); }
    std::string_view moduleinfo_diagnostics() const noexcept
    {
        return text(vst3_gui_client_result_moduleinfo_diagnostics, result_);
    }
    std::string_view source() const noexcept { return text(vst3_gui_client_result_source, result_); }
    std::string_view description() const noexcept { return text(vst3_gui_client_result_description, result_); }
    std::string_view description_end() const noexcept
    {
        return text(vst3_gui_client_result_description_end, result_);
    }
    std::string_view description_diagnostics() const noexcept
    {
        return text(vst3_gui_client_result_description_diagnostics, result_);
    }
    int32_t description_culprits() const noexcept { return vst3_gui_client_result_description_culprits(result_); }
    std::string_view check() const noexcept { return text(vst3_gui_client_result_check, result_); }
    std::string_view check_end() const noexcept { return text(vst3_gui_client_result_check_end, result_); }
    int32_t exit_status() const noexcept { return vst3_gui_client_result_exit_status(result_); }
    bool sandbox() const noexcept { return vst3_gui_client_result_sandbox(result_) != 0; }
    bool cached() const noexcept { return vst3_gui_client_result_cached(result_) != 0; }
    int64_t index() const noexcept { return vst3_gui_client_result_index(result_); }
    PluginList plugins() const noexcept { return PluginList(result_); }
    SandboxRefusalList sandbox_refused() const noexcept { return SandboxRefusalList(result_); }

private:
    const Vst3ClientResult* result_;
};

// A result of its own, read from a line (a copy of a view: its line read
// again), freed with vst3_gui_client_result_free.
class Result
{
public:
    // Takes `result` over; null is no result.
    explicit Result(Vst3ClientResult* result = nullptr) noexcept : result_(result) {}

    // The line read (see vst3_gui_client_result_parse); no result when it is
    // not a line of plugin_scan_all.
    static Result parse(std::string_view line) noexcept
    {
        return Result(vst3_gui_client_result_parse(line.data(), line.size()));
    }
    static Result copy(ResultView view) noexcept { return parse(view.line()); }

    explicit operator bool() const noexcept { return result_ != nullptr; }
    ResultView view() const noexcept { return ResultView(result_.get()); }

private:
    struct Free
    {
        void operator()(Vst3ClientResult* result) const noexcept { vst3_gui_client_result_free(result); }
    };
    std::unique_ptr<Vst3ClientResult, Free> result_;
};

// One progress event, borrowed as a ResultView is. -1 and empty texts where
// the event lacks a member.
class ProgressView
{
public:
    explicit ProgressView(const Vst3ClientProgress* progress = nullptr) noexcept : progress_(progress) {}

    const Vst3ClientProgress* get() const noexcept { return progress_; }
    explicit operator bool() const noexcept { return progress_ != nullptr; }

    std::string_view line() const noexcept { return text(vst3_gui_client_progress_line, progress_); }
    std::string_view event() const noexcept { return text(vst3_gui_client_progress_event, progress_); }
    std::string_view path() const noexcept { return text(vst3_gui_client_progress_path, progress_); }
    std::string_view status() const noexcept { return text(vst3_gui_client_progress_status, progress_); }
    std::string_view uid() const noexcept { return text(vst3_gui_client_progress_uid, progress_); }
    ProgressPathList paths() const noexcept { return ProgressPathList(progress_); }
    int64_t index() const noexcept { return vst3_gui_client_progress_index(progress_); }
    int64_t done() const noexcept { return vst3_gui_client_progress_done(progress_); }
    int64_t total() const noexcept { return vst3_gui_client_progress_total(progress_); }
    int32_t cached() const noexcept { return vst3_gui_client_progress_cached(progress_); }
    int32_t finished() const noexcept { return vst3_gui_client_progress_finished(progress_); }

private:
    const Vst3ClientProgress* progress_;
};

// An event of its own, read from a line, freed with
// vst3_gui_client_progress_free.
class Progress
{
public:
    explicit Progress(Vst3ClientProgress* progress = nullptr) noexcept : progress_(progress) {}

    static Progress parse(std::string_view line) noexcept
    {
        return Progress(vst3_gui_client_progress_parse(line.data(), line.size()));
    }

    explicit operator bool() const noexcept { return progress_ != nullptr; }
    ProgressView view() const noexcept { return ProgressView(progress_.get()); }

private:
    struct Free
    {
        void operator()(Vst3ClientProgress* progress) const noexcept { vst3_gui_client_progress_free(progress); }
    };
    std::unique_ptr<Vst3ClientProgress, Free> progress_;
};

// What a run is asked to do. Each setter gives false where the C setter
// refused the value (see vst3_gui_client.h) and leaves the options as
// they were; the options are empty (false) only for want of memory.
class Options
{
public:
    Options() noexcept : options_(vst3_gui_client_options_new()) {}

    const Vst3ClientOptions* get() const noexcept { return options_.get(); }
    explicit operator bool() const noexcept { return options_ != nullptr; }

    bool set_program(const char* path) noexcept { return vst3_gui_client_options_set_program(options_.get(), path); }
    bool add_path(const char* path) noexcept { return vst3_gui_client_options_add_path(options_.get(), path); }
    bool set_cache(int32_t cache, const char* folder = nullptr) noexcept
    {
        return vst3_gui_client_options_set_cache(options_.get(), cache, folder);
    }
    bool set_rescan(int32_t rescan) noexcept { return vst3_gui_client_options_set_rescan(options_.get(), rescan); }
    bool set_describe(bool describe) noexcept
    {
        return vst3_gui_client_options_set_describe(options_.get(), describe ? 1 : 0);
    }
    bool set_parameters(bool parameters) noexcept
    {
        return vst3_gui_client_options_set_parameters(options_.get(), parameters ? 1 : 0);
    }
    bool set_problems(bool problems) noexcept
    {
        return vst3_gui_client_options_set_problems(options_.get(), problems ? 1 : 0);
    }
    bool set_check(bool check) noexcept { return vst3_gui_client_options_set_check(options_.get(), check ? 1 : 0); }
    bool set_jobs(int32_t jobs) noexcept { return vst3_gui_client_options_set_jobs(options_.get(), jobs); }
    bool set_time_limit(int64_t milliseconds) noexcept
    {
        return vst3_gui_client_options_set_time_limit(options_.get(), milliseconds);
    }

private:
    struct Free
    {
        void operator()(Vst3ClientOptions* options) const noexcept { vst3_gui_client_options_free(options); }
    };
    std::unique_ptr<Vst3ClientOptions, Free> options_;
};

// A run of plugin_scan_all, freed with vst3_gui_client_run_free. stop() may
// be called from any thread while scan() runs on another.
class Run
{
public:
    Run() noexcept : run_(vst3_gui_client_run_new()) {}

    Vst3ClientRun* get() const noexcept { return run_.get(); }
    explicit operator bool() const noexcept { return run_ != nullptr; }

    // Runs plugin_scan_all with `options` (see vst3_gui_client_run_scan),
    // calling `on_result(ResultView)`, `on_progress(ProgressView)` and
    // `on_message(std::string_view)` on this thread; each may be nullptr.
    // One that throws stops the run, is called no more, and its exception
    // is thrown again once the run has ended. Returns
    // VST3_GUI_CLIENT_FINISHED, _STOPPED or _FAILED (then error() says why).
    template <typename OnResult, typename OnProgress = std::nullptr_t, typename OnMessage = std::nullptr_t>
    int32_t scan(const Options& options, OnResult&& on_result, OnProgress&& on_progress = nullptr,
                 OnMessage&& on_message = nullptr)
    {
        Callbacks<OnResult, OnProgress, OnMessage> callbacks{on_result, on_progress, on_message, run_.get(), {}};
        using Called = decltype(callbacks);
        const int32_t end =
            vst3_gui_client_run_scan(run_.get(), options.get(), Called::function(on_result, &Called::result),
                                     Called::function(on_progress, &Called::progress),
                                     Called::function(on_message, &Called::message), &callbacks);
        if (callbacks.thrown)
            std::rethrow_exception(callbacks.thrown);
        return end;
    }

    // Stops the run (see vst3_gui_client_run_stop): safe from any thread
    // and in a signal handler.
    void stop() noexcept { vst3_gui_client_run_stop(run_.get()); }

    // Why the last scan() failed; empty when it did not.
    std::string_view error() const noexcept { return vst3_gui_client_run_error(run_.get()); }

private:
    template <typename OnResult, typename OnProgress, typename OnMessage>
    struct Callbacks
    {
        OnResult& on_result;
        OnProgress& on_progress;
        OnMessage& on_message;
        Vst3ClientRun* run;
        std::exception_ptr thrown;

        // The C function for a callable, or null for nullptr.
        template <typename Callable, typename Function>
        static Function function(const Callable&, Function trampoline) noexcept
        {
            if constexpr (std::is_same_v<std::decay_t<Callable>, std::nullptr_t>)
                return nullptr;
            else
                return trampoline;
        }

        template <typename Call>
        void guarded(Call&& call) noexcept
        {
            if (thrown)
                return;
            try {
                call();
            } catch (...) {
                thrown = std::current_exception();
                vst3_gui_client_run_stop(run);
            }
        }

        static void result(void* context, const Vst3ClientResult* result) noexcept
        {
            auto& self = *static_cast<Callbacks*>(context);
            if constexpr (!std::is_same_v<std::decay_t<OnResult>, std::nullptr_t>)
                self.guarded([&] { self.on_result(ResultView(result)); });
        }

        static void progress(void* context, const Vst3ClientProgress* progress) noexcept
        {
            auto& self = *static_cast<Callbacks*>(context);
            if constexpr (!std::is_same_v<std::decay_t<OnProgress>, std::nullptr_t>)
                self.guarded([&] { self.on_progress(ProgressView(progress)); });
        }

        static void message(void* context, const char* line, size_t size) noexcept
        {
            auto& self = *static_cast<Callbacks*>(context);
            if constexpr (!std::is_same_v<std::decay_t<OnMessage>, std::nullptr_t>)
                self.guarded([&] { self.on_message(std::string_view(line, size)); });
        }
    };

    struct Free
    {
        void operator()(Vst3ClientRun* run) const noexcept { vst3_gui_client_run_free(run); }
    };
    std::unique_ptr<Vst3ClientRun, Free> run_;
};

}  // namespace vst3_gui_client
