// SPDX-License-Identifier: GPL-3.0-or-later
// The shared object inside a module bundle, and a hold on it.
#pragma once

#include <string>

namespace vst3_gui {

// The folder of a bundle that holds its module code on this platform,
// relative to the bundle ("Contents/x86_64-linux"). plugin_scan_all's cache
// keys a module on this folder's entries, so both name it through this.
std::string module_binary_folder();

// Where the module code of `bundle_path` is on this platform: in
// module_binary_folder(). Not checked for existence.
std::string module_binary_path(const std::string& bundle_path);

// Why the shared object at `binary_path` must not be handed to the loader,
// in the loader's own words; empty when nothing is known against it. A
// shared object whose loadable segments reach past the end of its file kills
// the process with SIGBUS inside dlopen, and anything but a regular file (a
// FIFO would block the loader for ever) is no shared object, so both are
// refused before that.
std::string module_binary_defect(const std::string& binary_path);

// A reference of our own to a module's shared object. Taken before the SDK
// loads the module, it keeps the module's code mapped after the SDK has
// released it, for as long as something that code defined (an exception
// object thrown from the module's entry function, say) is still in use.
// Does nothing when the object cannot be opened; the SDK then reports why.
class ModuleBinaryHold
{
public:
    ModuleBinaryHold() noexcept = default;
    explicit ModuleBinaryHold(const std::string& binary_path) noexcept;
    ModuleBinaryHold(ModuleBinaryHold&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    ModuleBinaryHold& operator=(ModuleBinaryHold&& other) noexcept;
    ModuleBinaryHold(const ModuleBinaryHold&) = delete;
    ModuleBinaryHold& operator=(const ModuleBinaryHold&) = delete;
    ~ModuleBinaryHold();

private:
    void* handle_ = nullptr;
};

}  // namespace vst3_gui
