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
#define VST3_GUI_VERSION_PATCH 0
#define VST3_GUI_VERSION "0.1.0"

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
 * whole, or else the error of the write that failed. */
VST3_GUI_API Vst3ScanList* vst3_gui_scan_module(const char* path);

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
