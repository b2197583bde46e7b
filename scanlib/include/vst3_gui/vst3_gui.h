/* vst3_gui: scans VST 3 modules and lists the installed ones.
 *
 * Every producing call returns a new list that the caller owns until the
 * matching free call; getter strings are borrowed from that list and stay
 * valid until it is freed. No function throws; no function keeps state
 * between calls. Meant for one thread at a time. */
#ifndef VST3_GUI_H
#define VST3_GUI_H

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif
