/* SPDX-License-Identifier: GPL-3.0-or-later
 *
 * vst3_gui_client: runs plugin_scan_all for a host and hands over what it
 * prints: each module's result as its scan ends, each progress event, and
 * the program's own lines on standard error.
 *
 * plugin_scan_all (plugin_scan_all(1)) scans every module in a sandboxed
 * process of its own, with a time limit, and may answer from its cache:
 * nothing a module does reaches the host, and this library loads no module
 * code. A run starts one plugin_scan_all with --stream and --progress-fd,
 * reads its output on the calling thread and calls the host's functions
 * there, in the order the lines are read. The library starts no thread and
 * keeps no state between calls; different objects may be used on different
 * threads at once.
 *
 * Every producing call returns a new object that the caller owns until the
 * matching free call. Texts are borrowed from the object that gives them
 * and stay valid while it lives; they are never null, end with a NUL byte,
 * and give their size in bytes through `size` where that is not null (a
 * text read from JSON may hold "\u0000"). No function throws. */
#ifndef VST3_GUI_CLIENT_H
#define VST3_GUI_CLIENT_H

/* VST3_GUI_VERSION and VST3_GUI_API: the client is released with vst3_gui
 * and has its version. */
#include <vst3_gui/vst3_gui.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a run is asked to do: a handle, so that options added later keep the
 * interface. */
typedef struct Vst3ClientOptions Vst3ClientOptions;
/* One run of plugin_scan_all at a time, and the way to stop it. */
typedef struct Vst3ClientRun Vst3ClientRun;
/* One module's result: a line of plugin_scan_all. */
typedef struct Vst3ClientResult Vst3ClientResult;
/* One progress event: a line of plugin_scan_all's --progress-fd. */
typedef struct Vst3ClientProgress Vst3ClientProgress;

/* New options with plugin_scan_all's defaults: the plugin_scan_all
 * installed beside this library, the installed modules, no cache, plain
 * scans, as many at a time as there are processors, a time limit of 30 s
 * per module. Null for want of memory. */
VST3_GUI_API Vst3ClientOptions* vst3_gui_client_options_new(void);

/* Releases the options; null does nothing. A run does not keep them. */
VST3_GUI_API void vst3_gui_client_options_free(Vst3ClientOptions* options);

/* Each setter returns 1 when it took the value, and 0, leaving the options
 * as they were, for a null `options`, a value out of its range or want of
 * memory. */

/* The plugin_scan_all to run, a path as execve(2) takes it (PATH is not
 * searched). Null: the one installed beside this library,
 * <prefix>/bin/plugin_scan_all for the library in <prefix>/lib/<multiarch>,
 * found from the library's own file (its links followed). */
VST3_GUI_API int32_t vst3_gui_client_options_set_program(Vst3ClientOptions* options, const char* path);

/* Adds a module bundle, or a folder that stands for the bundles below it, to
 * the paths to scan, after those added before. Without any path the
 * installed modules are scanned. Handed on after "--", so a path may begin
 * with "-"; a null path is refused. */
VST3_GUI_API int32_t vst3_gui_client_options_add_path(Vst3ClientOptions* options, const char* path);

/* Where the results are kept between runs (the `cache` of
 * vst3_gui_client_options_set_cache). */
enum
{
    /* Nowhere: every module is scanned (the default). `folder` is null. */
    VST3_GUI_CLIENT_CACHE_NONE = 0,
    /* In `folder`, not empty, made if missing (--cache DIR). */
    VST3_GUI_CLIENT_CACHE_FOLDER = 1,
    /* In the user's cache folder, $XDG_CACHE_HOME/plugin_scanner or
     * ~/.cache/plugin_scanner (--default-cache). `folder` is null. */
    VST3_GUI_CLIENT_CACHE_USER = 2
};

/* Sets where the results are kept, one of VST3_GUI_CLIENT_CACHE_*. The
 * cache answers for a module while nothing its result depends on has
 * changed; such a result has cached 1. */
VST3_GUI_API int32_t vst3_gui_client_options_set_cache(Vst3ClientOptions* options, int32_t cache,
                                                       const char* folder);

/* Which kept results a run with a cache scans again (the `rescan` of
 * vst3_gui_client_options_set_rescan). */
enum
{
    /* None: the cache answers wherever it can (the default). */
    VST3_GUI_CLIENT_RESCAN_NONE = 0,
    /* Those whose status is neither ok nor no-audio-classes, or whose
     * description failed (--rescan-failed). */
    VST3_GUI_CLIENT_RESCAN_FAILED = 1,
    /* All of them (--rescan). */
    VST3_GUI_CLIENT_RESCAN_ALL = 2
};

/* Sets which kept results are scanned again, one of VST3_GUI_CLIENT_RESCAN_*.
 * Anything but NONE needs a cache: without one plugin_scan_all refuses the
 * command line and the run fails. */
VST3_GUI_API int32_t vst3_gui_client_options_set_rescan(Vst3ClientOptions* options, int32_t rescan);

/* 1: each module is described by plugin_probe (--describe), and its result
 * has the members description, description_end and, where the probe did not
 * finish, description_diagnostics; 0: plain scans (the default). */
VST3_GUI_API int32_t vst3_gui_client_options_set_describe(Vst3ClientOptions* options, int32_t describe);

/* 1: with describe, each audio class of a description also has its
 * parameter_list, the info of each of its parameters (--parameters); 0: not
 * (the default). Without describe plugin_scan_all refuses the command line
 * and the run fails. A cache keeps descriptions with and without it apart. */
VST3_GUI_API int32_t vst3_gui_client_options_set_parameters(Vst3ClientOptions* options, int32_t parameters);

/* 1: only the results of modules that crashed, timed out or failed are
 * handed over (--problems); the progress events still tell every module,
 * and a cache still keeps every result. 0: every result (the default). */
VST3_GUI_API int32_t vst3_gui_client_options_set_problems(Vst3ClientOptions* options, int32_t problems);
/* 1: each module with audio classes is checked by plugin_check too (--check),
 * and its result has the members check and check_end; 0: no checks (the
 * default). plugin_scan_all refuses it with a cache or a description: the
 * run fails. */
VST3_GUI_API int32_t vst3_gui_client_options_set_check(Vst3ClientOptions* options, int32_t check);

/* Scans at a time (--jobs), 1 to 256; 0: plugin_scan_all's default, the
 * number of processors. */
VST3_GUI_API int32_t vst3_gui_client_options_set_jobs(Vst3ClientOptions* options, int32_t jobs);

/* The time limit of one module's scan in milliseconds (--timeout), 1 to
 * 1000000000; 0: plugin_scan_all's default, 30 s. */
VST3_GUI_API int32_t vst3_gui_client_options_set_time_limit(Vst3ClientOptions* options, int64_t milliseconds);

/* Takes one module's result, borrowed for the call only: to keep it, parse
 * its line again (vst3_gui_client_result_line, vst3_gui_client_result_parse). */
typedef void (*Vst3ClientResultFunction)(void* context, const Vst3ClientResult* result);
/* Takes one progress event, borrowed for the call only. */
typedef void (*Vst3ClientProgressFunction)(void* context, const Vst3ClientProgress* progress);
/* Takes one line that plugin_scan_all wrote on its standard error (a
 * warning: no sandbox to be had, a cache that cannot be written, ...),
 * without its newline, borrowed for the call only. */
typedef void (*Vst3ClientMessageFunction)(void* context, const char* line, size_t size);

/* What vst3_gui_client_run_scan returns. */
enum
{
    /* plugin_scan_all ended with status 0: every module got its result. */
    VST3_GUI_CLIENT_FINISHED = 0,
    /* vst3_gui_client_run_stop ended the run before that. */
    VST3_GUI_CLIENT_STOPPED = 1,
    /* The run failed; vst3_gui_client_run_error says why. */
    VST3_GUI_CLIENT_FAILED = 2
};

/* A new run, not started. Null for want of memory or of a descriptor. */
VST3_GUI_API Vst3ClientRun* vst3_gui_client_run_new(void);

/* Releases the run; null does nothing. Not while vst3_gui_client_run_scan or
 * vst3_gui_client_run_stop is in a call on it. */
VST3_GUI_API void vst3_gui_client_run_free(Vst3ClientRun* run);

/* Runs plugin_scan_all with `options` and returns once it has ended, and
 * everything it started with it: VST3_GUI_CLIENT_FINISHED, _STOPPED or
 * _FAILED. On the calling thread, as each line is read, it hands each
 * module's result to `on_result` as the module's scan ends (so not in list
 * order: a result's index is its place in the list), each progress event
 * to `on_progress` and each line of standard error to `on_message`, with
 * `context`; no order holds between the three. Each may be null; each must
 * return normally (one that throws ends the process) and may call
 * vst3_gui_client_run_stop. A line that is neither a result nor an event, a
 * status other than 0 or a death by a signal, and a program that cannot be
 * run fail the run; so does a null `run` or `options` (nothing is called).
 * plugin_scan_all runs with standard input on /dev/null, in a session of
 * its own (no terminal's signals reach it), with every signal at its
 * default and none blocked, the caller's environment, folder and no other
 * descriptor of the caller's; it is sent SIGTERM should the calling thread
 * end without returning (its parent-death signal). One call at a time on a
 * run; a run that returned may be used again. */
VST3_GUI_API int32_t vst3_gui_client_run_scan(Vst3ClientRun* run, const Vst3ClientOptions* options,
                                              Vst3ClientResultFunction on_result,
                                              Vst3ClientProgressFunction on_progress,
                                              Vst3ClientMessageFunction on_message, void* context);

/* Stops the run, from any thread or a signal handler (it only writes to a
 * descriptor), before or during vst3_gui_client_run_scan: plugin_scan_all is
 * sent SIGTERM, on which it kills its scans and ends (within a few seconds;
 * after 10 s it is killed), and the call returns VST3_GUI_CLIENT_STOPPED
 * unless the run had already finished or failed. Results read before it
 * ends are still handed over. Every later call of vst3_gui_client_run_scan
 * on this run returns VST3_GUI_CLIENT_STOPPED at once. Null does nothing. */
VST3_GUI_API void vst3_gui_client_run_stop(Vst3ClientRun* run);

/* Why the last call of vst3_gui_client_run_scan on this run failed, one
 * line: "cannot run 'PATH': No such file or directory", "plugin_scan_all
 * ended with status 2: <its last line on standard error>", "plugin_scan_all
 * printed a line that is not a result (...): <its first bytes>", ... Empty
 * when it did not fail, and for null. Valid until the next call on the run. */
VST3_GUI_API const char* vst3_gui_client_run_error(const Vst3ClientRun* run);

/* Reads one line of plugin_scan_all (the schema's scan_all_line, with or
 * without its newline): a new result, or null when it is no such line (not
 * one JSON object; a member the schema requires missing; a member of another
 * type) or for want of memory. Members it does not know are kept in the line
 * only. Free it with vst3_gui_client_result_free. */
VST3_GUI_API Vst3ClientResult* vst3_gui_client_result_parse(const char* line, size_t size);

/* Releases the result; null does nothing. */
VST3_GUI_API void vst3_gui_client_result_free(Vst3ClientResult* result);

/* The result's texts, as the line has them (JSON escapes undone). A null
 * result, and a member that the line does not have, give an empty text. */
/* The whole line, without its newline. */
VST3_GUI_API const char* vst3_gui_client_result_line(const Vst3ClientResult* result, size_t* size);
/* The module path as listed or given. */
VST3_GUI_API const char* vst3_gui_client_result_path(const Vst3ClientResult* result, size_t* size);
/* ok, no-audio-classes, failed, crashed or timeout (later releases may add
 * words). */
VST3_GUI_API const char* vst3_gui_client_result_status(const Vst3ClientResult* result, size_t* size);
/* With failed, crashed and timeout: one word that tells why (time-limit,
 * signal, exit-called, load-failed, not-found for a path where nothing is,
 * ...; plugin_scan_all(1), OUTPUT). */
VST3_GUI_API const char* vst3_gui_client_result_reason(const Vst3ClientResult* result, size_t* size);
/* The name of the signal that ended the scanner ("SIGSEGV"); empty for null. */
VST3_GUI_API const char* vst3_gui_client_result_signal(const Vst3ClientResult* result, size_t* size);
/* The scanner's standard error, and what the sandbox refused it. */
VST3_GUI_API const char* vst3_gui_client_result_diagnostics(const Vst3ClientResult* result, size_t* size);
/* With a cache: 16 hexadecimal digits that change when the module does. */
VST3_GUI_API const char* vst3_gui_client_result_fingerprint(const Vst3ClientResult* result, size_t* size);
/* With --moduleinfo: absent, matches, differs or invalid (check), and why. */
VST3_GUI_API const char* vst3_gui_client_result_moduleinfo(const Vst3ClientResult* result, size_t* size);
VST3_GUI_API const char* vst3_gui_client_result_moduleinfo_diagnostics(const Vst3ClientResult* result,
                                                                       size_t* size);
/* With --moduleinfo prefer: scan or moduleinfo. */
VST3_GUI_API const char* vst3_gui_client_result_source(const Vst3ClientResult* result, size_t* size);
/* With a description: plugin_probe's line as JSON text, byte for byte as the
 * line holds it ("null" where the probe gave none). */
VST3_GUI_API const char* vst3_gui_client_result_description(const Vst3ClientResult* result, size_t* size);
/* With a description: how the probe ended (described, not-loaded, failed,
 * bad-description, crashed, timeout, crashed-at-unload), and its standard
 * error where it did not finish. */
VST3_GUI_API const char* vst3_gui_client_result_description_end(const Vst3ClientResult* result, size_t* size);
VST3_GUI_API const char* vst3_gui_client_result_description_diagnostics(const Vst3ClientResult* result,
                                                                        size_t* size);
/* With checks: plugin_check's line as JSON text, byte for byte as the line
 * holds it ("null" where the checker gave none), and how it ended (checked,
 * not-checked, not-loaded, bad-check, crashed, timeout). */
VST3_GUI_API const char* vst3_gui_client_result_check(const Vst3ClientResult* result, size_t* size);
VST3_GUI_API const char* vst3_gui_client_result_check_end(const Vst3ClientResult* result, size_t* size);

/* With a description: the audio classes that ended a probe of the module,
 * each described with its audio_error by a probe run again without it
 * (1 or more); -1 where the line has none (no class ended a probe) and for
 * a null result. */
VST3_GUI_API int32_t vst3_gui_client_result_description_culprits(const Vst3ClientResult* result);
/* The scanner's exit status; -1 where the line has null (a signal ended it,
 * or no scanner ran) and for a null result. */
VST3_GUI_API int32_t vst3_gui_client_result_exit_status(const Vst3ClientResult* result);
/* 1 where the whole scan sandbox held for the scans that made the line, else
 * 0 (and for null). */
VST3_GUI_API int32_t vst3_gui_client_result_sandbox(const Vst3ClientResult* result);
/* 1 where the cache gave the line, else 0 (and for null). */
VST3_GUI_API int32_t vst3_gui_client_result_cached(const Vst3ClientResult* result);
/* The module's place in the list, from 0; -1 where the line has none (a line
 * not printed with --stream) and for null. */
VST3_GUI_API int64_t vst3_gui_client_result_index(const Vst3ClientResult* result);

/* The audio processor classes, in factory order: none unless the status is
 * ok. An index outside [0, count) gives an empty text. */
VST3_GUI_API int32_t vst3_gui_client_result_plugin_count(const Vst3ClientResult* result);
VST3_GUI_API const char* vst3_gui_client_result_plugin_name(const Vst3ClientResult* result, int32_t index,
                                                            size_t* size);
/* The class vendor, or the factory's where the class names none. */
VST3_GUI_API const char* vst3_gui_client_result_plugin_vendor(const Vst3ClientResult* result, int32_t index,
                                                              size_t* size);
/* The class identifier, 32 uppercase hexadecimal digits. */
VST3_GUI_API const char* vst3_gui_client_result_plugin_uid(const Vst3ClientResult* result, int32_t index,
                                                           size_t* size);
VST3_GUI_API const char* vst3_gui_client_result_plugin_path(const Vst3ClientResult* result, int32_t index,
                                                            size_t* size);
/* The sub-categories joined with "|". */
VST3_GUI_API const char* vst3_gui_client_result_plugin_subcategories(const Vst3ClientResult* result,
                                                                     int32_t index, size_t* size);
/* The class version, from the description's class of the same identifier
 * and category "Audio Module Class"; empty without a description (a plain
 * scan does not read it). */
VST3_GUI_API const char* vst3_gui_client_result_plugin_version(const Vst3ClientResult* result, int32_t index,
                                                               size_t* size);

/* What the sandbox's system-call filter refused the scans, one kind of call
 * each, in the order first refused: the call ("socket(AF_INET,
 * SOCK_STREAM)", "other kinds") and how many times (0 outside [0, count)). */
VST3_GUI_API int32_t vst3_gui_client_result_sandbox_refused_count(const Vst3ClientResult* result);
VST3_GUI_API const char* vst3_gui_client_result_sandbox_refused_what(const Vst3ClientResult* result,
                                                                     int32_t index, size_t* size);
VST3_GUI_API int64_t vst3_gui_client_result_sandbox_refused_times(const Vst3ClientResult* result, int32_t index);

/* Reads one line of plugin_scan_all's --progress-fd (the schema's
 * progress_event): a new event, or null when it is no such line or for want
 * of memory. Free it with vst3_gui_client_progress_free. */
VST3_GUI_API Vst3ClientProgress* vst3_gui_client_progress_parse(const char* line, size_t size);

/* Releases the event; null does nothing. */
VST3_GUI_API void vst3_gui_client_progress_free(Vst3ClientProgress* progress);

/* The whole line, without its newline. */
VST3_GUI_API const char* vst3_gui_client_progress_line(const Vst3ClientProgress* progress, size_t* size);
/* listed (first, with total), started (a scan began: index, path), ended (a
 * module's result is made: index, path, status, cached, done, total),
 * duplicate_uid (a second module offers a class uid: uid, paths) or end
 * (last: done, total, finished); later releases may add kinds. */
VST3_GUI_API const char* vst3_gui_client_progress_event(const Vst3ClientProgress* progress, size_t* size);
/* The members of the event; an empty text, or -1, where it has none. */
VST3_GUI_API const char* vst3_gui_client_progress_path(const Vst3ClientProgress* progress, size_t* size);
VST3_GUI_API const char* vst3_gui_client_progress_status(const Vst3ClientProgress* progress, size_t* size);
VST3_GUI_API const char* vst3_gui_client_progress_uid(const Vst3ClientProgress* progress, size_t* size);
/* duplicate_uid: the modules that offer the uid, in list order; an index
 * outside [0, count) gives an empty text. */
VST3_GUI_API int32_t vst3_gui_client_progress_paths_count(const Vst3ClientProgress* progress);
VST3_GUI_API const char* vst3_gui_client_progress_paths_get(const Vst3ClientProgress* progress, int32_t index,
                                                           size_t* size);
VST3_GUI_API int64_t vst3_gui_client_progress_index(const Vst3ClientProgress* progress);
VST3_GUI_API int64_t vst3_gui_client_progress_done(const Vst3ClientProgress* progress);
VST3_GUI_API int64_t vst3_gui_client_progress_total(const Vst3ClientProgress* progress);
/* 1 or 0, and -1 where the event has none. */
VST3_GUI_API int32_t vst3_gui_client_progress_cached(const Vst3ClientProgress* progress);
VST3_GUI_API int32_t vst3_gui_client_progress_finished(const Vst3ClientProgress* progress);

/* The library's version as "MAJOR.MINOR.PATCH", a static string; compare it
 * with VST3_GUI_VERSION. */
VST3_GUI_API const char* vst3_gui_client_version(void);

#ifdef __cplusplus
}
#endif

#endif
