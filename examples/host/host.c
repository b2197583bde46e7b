/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A host's use of vst3_gui: scans the VST 3 modules named on the command line,
 * or else every installed one, in this process, and prints one line per audio
 * class: path, uid, name, vendor and sub-categories, separated by tabs.
 *
 * Scanning in-process runs each module's code here; a host that must survive
 * a broken module runs plugin_scanner once per module instead.
 *
 * Exit status: 0 when every module was scanned (with or without audio
 * classes), 1 when one could not be, or the installed modules could not be
 * listed. The library says why on stderr. */
#include <vst3_gui/vst3_gui.h>

#include <stdio.h>

/* Prints the audio classes of one module; 0 when it could not be scanned. */
static int print_classes(const char* path)
{
    Vst3ScanList* classes = vst3_gui_scan_module(path);
    if (classes == NULL)
        return 0;
    const int32_t count = vst3_gui_scan_count(classes);
    for (int32_t i = 0; i < count; ++i) {
        printf("%s\t%s\t%s\t%s\t%s\n", vst3_gui_scan_get_path(classes, i), vst3_gui_scan_get_uid(classes, i),
               vst3_gui_scan_get_name(classes, i), vst3_gui_scan_get_vendor(classes, i),
               vst3_gui_scan_get_subcategories(classes, i));
    }
    vst3_gui_scan_free(classes);
    return 1;
}

static int scan_installed(void)
{
    Vst3ModulePathList* modules = vst3_gui_get_module_paths();
    if (modules == NULL) {
        fputs("host: the installed modules could not be listed\n", stderr);
        return 0;
    }
    int all_scanned = 1;
    const int32_t count = vst3_gui_module_paths_count(modules);
    for (int32_t i = 0; i < count; ++i)
        all_scanned &= print_classes(vst3_gui_module_paths_get(modules, i));
    vst3_gui_module_paths_free(modules);
    return all_scanned;
}

int main(int argc, char** argv)
{
    int all_scanned = 1;
    if (argc < 2) {
        all_scanned = scan_installed();
    } else {
        for (int i = 1; i < argc; ++i)
            all_scanned &= print_classes(argv[i]);
    }
    if (fflush(stdout) != 0) {
        perror("host: stdout");
        return 1;
    }
    return all_scanned ? 0 : 1;
}
