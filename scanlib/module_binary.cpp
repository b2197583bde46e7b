#include "module_binary.h"

#include <dlfcn.h>

namespace vst3_gui {

ModuleBinaryHold::ModuleBinaryHold(const std::string& bundle_path) noexcept
{
    try {
        // The flags of the SDK's own dlopen, so both references name one load.
        handle_ = ::dlopen(module_binary_path(bundle_path).c_str(), RTLD_LAZY | RTLD_LOCAL);
    } catch (...) {
        handle_ = nullptr;
    }
}

ModuleBinaryHold& ModuleBinaryHold::operator=(ModuleBinaryHold&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            ::dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

ModuleBinaryHold::~ModuleBinaryHold()
{
    if (handle_)
        ::dlclose(handle_);
}

}  // namespace vst3_gui
