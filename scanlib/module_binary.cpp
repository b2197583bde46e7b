// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlib/module_binary.h"

#include <dlfcn.h>

namespace vst3_gui {

ModuleBinaryHold::ModuleBinaryHold(const std::string& binary_path) noexcept
    // The flags of the SDK's own dlopen, so both references name one load.
    : handle_(::dlopen(binary_path.c_str(), RTLD_LAZY | RTLD_LOCAL))
{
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
