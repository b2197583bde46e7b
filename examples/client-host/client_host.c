/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A host's use of vst3_gui_client: has plugin_scan_all scan the VST 3
 * modules named on the command line, or else every installed one, each in a
 * sandboxed process of its own, and prints one line per module as its scan
 * ends: its place in the list, its path, its status, the reason of a failure
 * ("-" for none) and the names of its audio classes, separated by tabs.
 * plugin_scan_all's own lines go to stderr, and at the end how many modules
 * were scanned. Ctrl-C (or SIGTERM) stops the run.
 *
 *   client_host [--time-limit MILLISECONDS] [path.vst3 | folder ...]
 *
 * Exit status: 0 when every module got its result, 1 when the run failed
 * (why, on stderr), 2 for a bad command line, 3 when it was stopped. */
#include <vst3_gui_client/vst3_gui_client.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The run that a signal stops: stopping only writes to a descriptor, which
 * a signal handler may do. */
static Vst3ClientRun* running;

static void stop_running(int signal)
{
    (void)signal;
    vst3_gui_client_run_stop(running);
}

static void print_result(void* context, const Vst3ClientResult* result)
{
    (void)context;
    const char* reason = vst3_gui_client_result_reason(result, NULL);
    printf("%lld\t%s\t%s\t%s", (long long)vst3_gui_client_result_index(result),
           vst3_gui_client_result_path(result, NULL), vst3_gui_client_result_status(result, NULL),
           *reason ? reason : "-");
    const int32_t count = vst3_gui_client_result_plugin_count(result);
    for (int32_t i = 0; i < count; ++i)
        printf("\t%s", vst3_gui_client_result_plugin_name(result, i, NULL));
    putchar('\n');
    fflush(stdout);
}

/* How many modules are done of how many: "listed" comes first with the
 * total, "ended" once for each module with both. */
static void note_progress(void* context, const Vst3ClientProgress* progress)
{
    long long* counts = context;
    const char* event = vst3_gui_client_progress_event(progress, NULL);
    if (strcmp(event, "listed") == 0 || strcmp(event, "ended") == 0)
        counts[1] = vst3_gui_client_progress_total(progress);
    if (strcmp(event, "ended") == 0)
        counts[0] = vst3_gui_client_progress_done(progress);
}

static void print_message(void* context, const char* line, size_t size)
{
    (void)context;
    fprintf(stderr, "client_host: %.*s\n", (int)size, line);
}

int main(int argc, char** argv)
{
    Vst3ClientOptions* options = vst3_gui_client_options_new();
    running = vst3_gui_client_run_new();
    if (!options || !running) {
        fputs("client_host: out of memory\n", stderr);
        return 1;
    }
    int first_path = 1;
    if (argc > 2 && strcmp(argv[1], "--time-limit") == 0) {
        if (!vst3_gui_client_options_set_time_limit(options, strtoll(argv[2], NULL, 10))) {
            fputs("client_host: --time-limit wants milliseconds from 1 to 1000000000\n", stderr);
            return 2;
        }
        first_path = 3;
    }
    for (int i = first_path; i < argc; ++i)
        vst3_gui_client_options_add_path(options, argv[i]);
    signal(SIGINT, stop_running);
    signal(SIGTERM, stop_running);

    long long counts[2] = {0, 0};
    const int32_t end = vst3_gui_client_run_scan(running, options, print_result, note_progress, print_message, counts);
    int status = 0;
    if (end == VST3_GUI_CLIENT_FAILED) {
        fprintf(stderr, "client_host: %s\n", vst3_gui_client_run_error(running));
        status = 1;
    } else {
        fprintf(stderr, "client_host: %s %lld of %lld modules\n", end == VST3_GUI_CLIENT_STOPPED ? "stopped after" : "scanned",
                counts[0], counts[1]);
        status = end == VST3_GUI_CLIENT_STOPPED ? 3 : 0;
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    vst3_gui_client_run_free(running);
    vst3_gui_client_options_free(options);
    if (fflush(stdout) != 0) {
        perror("client_host: stdout");
        return 1;
    }
    return status;
}
