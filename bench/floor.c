/* SPDX-License-Identifier: GPL-3.0-or-later */
/* floor: the least work a VST 3 scanner has to do for one module, as a
 * baseline for measuring plugin_scanner. Opens the bundle's shared object,
 * calls ModuleEntry and GetPluginFactory, reads every class through the
 * factory's basic interface, releases the factory, calls ModuleExit, closes
 * the object, prints the number of classes and ends at once.
 *
 *   floor <path.vst3>
 *
 * The interfaces are declared here by hand: the SDK ships no C header for
 * them. The vtable layouts are those of FUnknown and IPluginFactory with the
 * Itanium C++ ABI (no virtual destructor, methods in declaration order). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__)
#define MACHINE_NAME "x86_64"
#elif defined(__aarch64__)
#define MACHINE_NAME "aarch64"
#elif defined(__i386__)
#define MACHINE_NAME "i386"
#else
#error "no bundle directory name known for this machine"
#endif

typedef int32_t tresult;
enum { kResultOk = 0 };

typedef struct PClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
} PClassInfo;

typedef struct IPluginFactory IPluginFactory;

typedef struct IPluginFactoryVtbl {
    /* FUnknown */
    tresult (*queryInterface)(IPluginFactory* self, const char iid[16], void** obj);
    uint32_t (*addRef)(IPluginFactory* self);
    uint32_t (*release)(IPluginFactory* self);
    /* IPluginFactory */
    tresult (*getFactoryInfo)(IPluginFactory* self, void* info);
    int32_t (*countClasses)(IPluginFactory* self);
    tresult (*getClassInfo)(IPluginFactory* self, int32_t index, PClassInfo* info);
    tresult (*createInstance)(IPluginFactory* self, const char* cid, const char* iid, void** obj);
} IPluginFactoryVtbl;

struct IPluginFactory {
    const IPluginFactoryVtbl* vtbl;
};

typedef _Bool (*ModuleEntryFunc)(void* handle);
typedef _Bool (*ModuleExitFunc)(void);
typedef IPluginFactory* (*GetPluginFactoryFunc)(void);

static void fail(const char* what, const char* detail)
{
    fprintf(stderr, "floor: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    _exit(1);
}

/* <bundle>/Contents/<machine>-linux/<stem>.so, the layout of Linux bundles. */
static void binary_path(const char* bundle, char* out, size_t size)
{
    size_t length = strlen(bundle);
    while (length > 1 && bundle[length - 1] == '/')
        --length;
    size_t start = length;
    while (start > 0 && bundle[start - 1] != '/')
        --start;
    size_t stem = length - start;
    const char* dot = NULL;
    for (const char* c = bundle + start; c < bundle + length; ++c)
        if (*c == '.')
            dot = c;
    if (dot && dot != bundle + start)
        stem = (size_t)(dot - (bundle + start));
    int written = snprintf(out, size, "%.*s/Contents/" MACHINE_NAME "-linux/%.*s.so", (int)length, bundle,
                           (int)stem, bundle + start);
    if (written < 0 || (size_t)written >= size)
        fail("path too long", NULL);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: floor <path.vst3>", NULL);

    char path[4096];
    binary_path(argv[1], path, sizeof path);

    void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        fail("dlopen failed", dlerror());
    ModuleEntryFunc module_entry = (ModuleEntryFunc)dlsym(handle, "ModuleEntry");
    ModuleExitFunc module_exit = (ModuleExitFunc)dlsym(handle, "ModuleExit");
    GetPluginFactoryFunc get_factory = (GetPluginFactoryFunc)dlsym(handle, "GetPluginFactory");
    if (!module_entry || !module_exit || !get_factory)
        fail("missing entry function", path);
    if (!module_entry(handle))
        fail("ModuleEntry failed", path);

    IPluginFactory* factory = get_factory();
    if (!factory)
        fail("GetPluginFactory returned null", path);

    int32_t classes = 0;
    const int32_t count = factory->vtbl->countClasses(factory);
    for (int32_t index = 0; index < count; ++index) {
        PClassInfo info;
        if (factory->vtbl->getClassInfo(factory, index, &info) == kResultOk)
            ++classes;
    }
    factory->vtbl->release(factory);

    module_exit();
    dlclose(handle);

    char line[32];
    int length = snprintf(line, sizeof line, "%d\n", (int)classes);
    if (write(STDOUT_FILENO, line, (size_t)length) != length)
        _exit(1);
    _exit(0);
}
