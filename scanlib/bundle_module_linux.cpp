// SPDX-License-Identifier: GPL-3.0-or-later
// The SDK's Linux module, loaded from the binary we located. The SDK's own
// Module::create derives the binary's name by replacing the last extension
// of the bundle's stem, which finds Foo.so for Foo.v2.vst3 and ".so" for a
// path with a trailing slash; otherwise this does what it does, in its order.
#include "scanlib/bundle_module.h"

#include <vst3_gui/vst3_gui.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace vst3_gui {
namespace {

using ModuleEntryFunction = bool(PLUGIN_API*)(void*);
using ModuleExitFunction = bool(PLUGIN_API*)();

bool is_directory(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a link to a directory counts as one; a path that cannot be examined,
    // the empty one included, counts as none.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `path` up to its last '/', or empty.
std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/p/Foo.vst3/Contents/arch/Foo.so" gives "/p/Foo.vst3/Contents/arch"; a path without a slash
    // has no parent here, not ".".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Owns the dlopen handle for its lifetime. A load that fails midway leaves its handle in place,
// and the destructor does the cleanup for every outcome.
class BundleModule final : public VST3::Hosting::Module
{
public:
    explicit BundleModule(std::string binary_path) : binary_path_(std::move(binary_path)) {}

    ~BundleModule() override
    {
        // The factory's code lives in the shared object, so its reference must go before the exit
        // function and dlclose; left to the base class, it would be released into unmapped code.
        factory = VST3::Hosting::PluginFactory(nullptr);
        if (handle_) {
            // As the SDK does: the exit function runs whenever the object was loaded.
            if (const auto module_exit = symbol<ModuleExitFunction>("ModuleExit"))
                module_exit();
            ::dlclose(handle_);
        }
    }

    bool load(const std::string& bundle_path, std::string& error_description) override
    {
        const std::string machine_dir = parent_of(binary_path_);
        // Checks the bundle, then the binary's grandparent, then its parent, so a wrong layout is
        // reported as such and not as a dlopen failure.
        if (binary_path_.empty() || !is_directory(bundle_path) || !is_directory(parent_of(machine_dir)) ||
            !is_directory(machine_dir))
            return fail(VST3_GUI_REASON_NOT_A_BUNDLE, bundle_path + " is not a module directory.", error_description);
        handle_ = ::dlopen(binary_path_.c_str(), RTLD_LAZY);
        if (!handle_)
            return fail(VST3_GUI_REASON_LOAD_FAILED, std::string("dlopen failed.\n") + ::dlerror(), error_description);
        const auto module_entry = symbol<ModuleEntryFunction>("ModuleEntry");
        if (!module_entry)
            return fail(VST3_GUI_REASON_NO_ENTRY_POINT,
                        "The shared library does not export the required 'ModuleEntry' function", error_description);
        // Looked up before the entry function runs, so that a module that cannot be shut down is
        // never started. The destructor looks it up again for the call.
        if (!symbol<ModuleExitFunction>("ModuleExit"))
            return fail(VST3_GUI_REASON_NO_ENTRY_POINT,
                        "The shared library does not export the required 'ModuleExit' function", error_description);
        const auto factory_function = symbol<GetFactoryProc>("GetPluginFactory");
        if (!factory_function)
            return fail(VST3_GUI_REASON_NO_ENTRY_POINT,
                        "The shared library does not export the required 'GetPluginFactory' function",
                        error_description);
        if (!module_entry(handle_))
            return fail(VST3_GUI_REASON_ENTRY_FAILED, "Calling 'ModuleEntry' failed", error_description);
        // GetPluginFactory hands over a reference, which owned() adopts without adding another;
        // FUnknownPtr then queries for the interface with a reference of its own. A null result
        // stays null throughout.
        const auto plugin_factory =
            Steinberg::FUnknownPtr<Steinberg::IPluginFactory>(Steinberg::owned(factory_function()));
        if (!plugin_factory)
            return fail(VST3_GUI_REASON_NO_FACTORY, "Calling 'GetPluginFactory' returned nullptr", error_description);
        factory = VST3::Hosting::PluginFactory(plugin_factory);
        path = bundle_path;
        if (const size_t slash = bundle_path.rfind('/'); slash != std::string::npos)
            name = bundle_path.substr(slash + 1);
        return true;
    }

    // Why load failed, one of VST3_GUI_REASON_*.
    int32_t reason() const noexcept { return reason_; }

private:
    // Always returns false, so that load can record the reason and leave in one statement.
    bool fail(int32_t reason, std::string text, std::string& error_description)
    {
        reason_ = reason;
        error_description = std::move(text);
        return false;
    }

    // Null when the object lacks the symbol. Needs a non-null handle_: glibc takes a null one as
    // RTLD_DEFAULT and would search the whole process.
    template <typename Function>
    Function symbol(const char* symbol_name) const noexcept
    {
        return reinterpret_cast<Function>(::dlsym(handle_, symbol_name));
    }

    std::string binary_path_;
    void* handle_ = nullptr;
    int32_t reason_ = VST3_GUI_REASON_NOT_LOADED;
};

}  // namespace

VST3::Hosting::Module::Ptr create_module(const std::string& bundle_path, const std::string& binary_path,
                                         std::string& error_description, int32_t& reason)
{
    auto module = std::make_shared<BundleModule>(binary_path);
    if (!module->load(bundle_path, error_description)) {
        // Written on failure only; success leaves the caller's value as it was. It is copied out
        // before the return destroys the module and unloads what was loaded.
        reason = module->reason();
        return nullptr;
    }
    return module;
}

}  // namespace vst3_gui
