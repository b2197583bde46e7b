// SPDX-License-Identifier: GPL-3.0-or-later
// The SDK's Linux module, loaded from the binary we located. The SDK's own
// Module::create derives the binary's name by replacing the last extension
// of the bundle's stem, which finds Foo.so for Foo.v2.vst3 and ".so" for a
// path with a trailing slash; otherwise this does what it does, in its order.
#include "scanlib/bundle_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace vst3_gui {
namespace {

using ModuleEntryFunction = bool(PLUGIN_API*)(void*);
using ModuleExitFunction = bool(PLUGIN_API*)();

bool is_directory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `path` up to its last '/', or empty.
std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class BundleModule final : public VST3::Hosting::Module
{
public:
    explicit BundleModule(std::string binary_path) : binary_path_(std::move(binary_path)) {}

    ~BundleModule() override
    {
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
        if (binary_path_.empty() || !is_directory(bundle_path) || !is_directory(parent_of(machine_dir)) ||
            !is_directory(machine_dir)) {
            error_description = bundle_path + " is not a module directory.";
            return false;
        }
        handle_ = ::dlopen(binary_path_.c_str(), RTLD_LAZY);
        if (!handle_) {
            error_description = "dlopen failed.\n";
            error_description += ::dlerror();
            return false;
        }
        const auto module_entry = symbol<ModuleEntryFunction>("ModuleEntry");
        if (!module_entry) {
            error_description = "The shared library does not export the required 'ModuleEntry' function";
            return false;
        }
        if (!symbol<ModuleExitFunction>("ModuleExit")) {
            error_description = "The shared library does not export the required 'ModuleExit' function";
            return false;
        }
        const auto factory_function = symbol<GetFactoryProc>("GetPluginFactory");
        if (!factory_function) {
            error_description = "The shared library does not export the required 'GetPluginFactory' function";
            return false;
        }
        if (!module_entry(handle_)) {
            error_description = "Calling 'ModuleEntry' failed";
            return false;
        }
        const auto plugin_factory =
            Steinberg::FUnknownPtr<Steinberg::IPluginFactory>(Steinberg::owned(factory_function()));
        if (!plugin_factory) {
            error_description = "Calling 'GetPluginFactory' returned nullptr";
            return false;
        }
        factory = VST3::Hosting::PluginFactory(plugin_factory);
        path = bundle_path;
        if (const size_t slash = bundle_path.rfind('/'); slash != std::string::npos)
            name = bundle_path.substr(slash + 1);
        return true;
    }

private:
    template <typename Function>
    Function symbol(const char* symbol_name) const noexcept
    {
        return reinterpret_cast<Function>(::dlsym(handle_, symbol_name));
    }

    std::string binary_path_;
    void* handle_ = nullptr;
};

}  // namespace

VST3::Hosting::Module::Ptr create_module(const std::string& bundle_path, const std::string& binary_path,
                                         std::string& error_description)
{
    auto module = std::make_shared<BundleModule>(binary_path);
    if (!module->load(bundle_path, error_description))
        return nullptr;
    return module;
}

}  // namespace vst3_gui
