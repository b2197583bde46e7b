/* SPDX-License-Identifier: GPL-3.0-or-later
 *
 * vst3_gui: scans VST 3 modules and lists the installed ones.
 *
 * Every producing call returns a new list that the caller owns until the
 * matching free call; getter strings are borrowed from that list and stay
 * valid until it is freed. No function throws; no function keeps state
 * between calls.
 *
 * Threads: the library holds no shared state, so calls on different lists,
 * listings, and scans of different modules may run on several threads at
 * once. Two scans of the same module at once load it once and run its entry
 * and exit functions interleaved: whatever the module keeps in its own
 * globals then races, and a module may crash or misreport. Scan one module
 * from one thread at a time.
 *
 * A scan runs the module's code in the calling process: what the module
 * prints on standard output reaches the host's standard output (the
 * plugin_scanner program redirects it; a library cannot without affecting
 * the host's other threads), a crash in the module is a crash of the host,
 * and a module that never returns blocks the caller. A module that calls
 * pthread_exit ends the calling thread: the scan never returns, and the
 * module is released as the thread unwinds. A host that must survive a
 * broken module runs plugin_scanner once per module instead. */
#ifndef VST3_GUI_H
#define VST3_GUI_H

#include <stdint.h>

/* The version of this header. vst3_gui_version() gives that of the library
 * in use; before 1.0 a new minor version may change the interface. */
#define VST3_GUI_VERSION_MAJOR 0
#define VST3_GUI_VERSION_MINOR 1
#define VST3_GUI_VERSION_PATCH 2
#define VST3_GUI_VERSION "0.1.2"

#if defined(_WIN32)
#define VST3_GUI_API
#else
#define VST3_GUI_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Audio processor classes of one module: name, vendor, uid, path, sub-categories. */
typedef struct Vst3ScanList Vst3ScanList;
/* Full paths of installed module bundles. */
typedef struct Vst3ModulePathList Vst3ModulePathList;

/* Loads the module at `path`, keeps its classes of category "Audio Module Class"
 * and releases the module again before returning (its exit function has run).
 * Returns null for a null path, a module that cannot be created (a line on
 * stderr says why), a module without factory, or a caught exception. On
 * return errno is 0 when every line the call wrote to stderr was written
 * whole, or else the error of the write that failed. To have the lines
 * instead, scan with vst3_gui_scan_module_with_diagnostics. */
VST3_GUI_API Vst3ScanList* vst3_gui_scan_module(const char* path);

/* The lines a scan has to say, one kind each (the `kind` given to a
 * Vst3ScanDiagnosticFunction). A scan of a path that is not null gives null
 * only after a line of the first, third or fourth kind, its last. */
enum
{
    /* "vst3_gui_scan_module: skip '<path>': <reason>": the module could not
     * be created (no bundle, no binary, dlopen failed, an entry function
     * missing, ModuleEntry returned false, no factory); the reason is worded
     * as the SDK words it and may span lines (as a code:
     * vst3_gui_scan_module_with_reason). The scan gives null. */
    VST3_GUI_DIAGNOSTIC_NOT_LOADED = 1,
    /* "vst3_gui_scan_module: '<path>' claims <n> classes; only the first
     * 10000 are read": the scan goes on. */
    VST3_GUI_DIAGNOSTIC_CLASSES_CUT = 2,
    /* "vst3_gui_scan_module: exception for '<path>': <what>": the module
     * threw a std::exception. The scan gives null. */
    VST3_GUI_DIAGNOSTIC_EXCEPTION = 3,
    /* "vst3_gui_scan_module: unknown exception for '<path>'": the module
     * threw anything else. The scan gives null. */
    VST3_GUI_DIAGNOSTIC_UNKNOWN_EXCEPTION = 4
};

/* Takes one line of a scan: `kind` is one of VST3_GUI_DIAGNOSTIC_*, `line`
 * the text that vst3_gui_scan_module writes to stderr for it, without the
 * final newline. `line` is borrowed for the call only; `context` is the
 * caller's, as given to vst3_gui_scan_module_with_diagnostics. The function
 * must return normally: one that throws ends the process (std::terminate). */
typedef void (*Vst3ScanDiagnosticFunction)(void* context, int32_t kind, const char* line);

/* Scans as vst3_gui_scan_module does and returns what it returns, but hands
 * each line that it would write to stderr to `diagnostic` instead, in order,
 * on the calling thread, before returning. Nothing is written; errno is 0 on
 * return, or ENOMEM when a line was lost for want of memory. A host gets the
 * reason of a failed scan this way, as text and as a kind. A null
 * `diagnostic` writes the lines to stderr, exactly as vst3_gui_scan_module
 * does. A null path gives null and no line. */
VST3_GUI_API Vst3ScanList* vst3_gui_scan_module_with_diagnostics(const char* path,
                                                                 Vst3ScanDiagnosticFunction diagnostic,
                                                                 void* context);

/* Why a scan gave null, as a code (the `*reason` of
 * vst3_gui_scan_module_with_reason), decided where the library found it,
 * not read from the wording of its line. A caller treats a code it does not
 * know as VST3_GUI_REASON_NOT_LOADED: later releases may tell more. */
enum
{
    /* The scan gave a list (empty for a module without audio class). */
    VST3_GUI_REASON_NONE = 0,
    /* No module directory at the path: no bundle folder, or none of this
     * machine's binaries in it ("is not a module directory"). */
    VST3_GUI_REASON_NOT_A_BUNDLE = 1,
    /* The binary was refused: by the check before loading (a file cut
     * short, not a regular file) or by dlopen ("dlopen failed."). */
    VST3_GUI_REASON_LOAD_FAILED = 2,
    /* The binary exports no ModuleEntry, ModuleExit or GetPluginFactory. */
    VST3_GUI_REASON_NO_ENTRY_POINT = 3,
    /* ModuleEntry returned false. */
    VST3_GUI_REASON_ENTRY_FAILED = 4,
    /* GetPluginFactory gave null, or an object that is no IPluginFactory. */
    VST3_GUI_REASON_NO_FACTORY = 5,
    /* Module code threw while the module was loaded or its classes read,
     * a std::exception or anything else. */
    VST3_GUI_REASON_EXCEPTION = 6,
    /* Any other reason: a null path (no line), or on macOS a module that
     * the SDK's own loader could not create (its line says why). */
    VST3_GUI_REASON_NOT_LOADED = 7
};

/* Scans as vst3_gui_scan_module_with_diagnostics does (a null `diagnostic`:
 * as vst3_gui_scan_module, its lines on stderr), with the same lines and
 * errno, returns what it returns, and stores in `*reason` why:
 * VST3_GUI_REASON_NONE when it returns a list, else one of the other
 * VST3_GUI_REASON_*. The last line of a failed scan goes with its reason:
 * the kind VST3_GUI_DIAGNOSTIC_NOT_LOADED with NOT_A_BUNDLE to NO_FACTORY,
 * EXCEPTION or UNKNOWN_EXCEPTION with EXCEPTION. A null `reason` stores
 * nothing. */
VST3_GUI_API Vst3ScanList* vst3_gui_scan_module_with_reason(const char* path, Vst3ScanDiagnosticFunction diagnostic,
                                                            void* context, int32_t* reason);

/* Number of entries; 0 for null. */
VST3_GUI_API int32_t vst3_gui_scan_count(const Vst3ScanList* list);

/* Texts of entry `index`. Never null: a null list or an index outside
 * [0, count) gives a static empty string. */
VST3_GUI_API const char* vst3_gui_scan_get_name(const Vst3ScanList* list, int32_t index);
/* The class vendor, or the factory vendor where the class names none. */
VST3_GUI_API const char* vst3_gui_scan_get_vendor(const Vst3ScanList* list, int32_t index);
/* The class identifier as 32 uppercase hexadecimal digits, bytes in stored order. */
VST3_GUI_API const char* vst3_gui_scan_get_uid(const Vst3ScanList* list, int32_t index);
/* The path passed to vst3_gui_scan_module, byte for byte. */
VST3_GUI_API const char* vst3_gui_scan_get_path(const Vst3ScanList* list, int32_t index);
/* The sub-categories joined with "|". */
VST3_GUI_API const char* vst3_gui_scan_get_subcategories(const Vst3ScanList* list, int32_t index);

/* Releases the list and its strings; null does nothing. */
VST3_GUI_API void vst3_gui_scan_free(Vst3ScanList* list);

/* Paths of the module bundles in the platform's standard locations, in the
 * SDK's order of those locations and, within one, in the order the search
 * meets them. Each folder is walked once (links to folders included), each
 * bundle directory listed once and never searched inside; the user's folder
 * only when HOME is an absolute path. Loads no module code. Null only when
 * the search failed. */
VST3_GUI_API Vst3ModulePathList* vst3_gui_get_module_paths(void);

/* Number of paths; 0 for null. */
VST3_GUI_API int32_t vst3_gui_module_paths_count(const Vst3ModulePathList* list);

/* Path `index`. Never null: a null list or an index outside [0, count) gives
 * a static empty string. */
VST3_GUI_API const char* vst3_gui_module_paths_get(const Vst3ModulePathList* list, int32_t index);

/* Releases the list and its strings; null does nothing. */
VST3_GUI_API void vst3_gui_module_paths_free(Vst3ModulePathList* list);

/* The library's version as "MAJOR.MINOR.PATCH", a static string; compare it
 * with VST3_GUI_VERSION to see which library a host was linked with. */
VST3_GUI_API const char* vst3_gui_version(void);

#ifdef __cplusplus
}
#endif

#endif
